// A trial's damage, made in this process: at a rate by the program's own
// injector, the bytes that NOISYLINE_SEED=seed noisyline -p rate < input
// writes; with --flips, exactly k bits inverted (flips.h), or k events of
// the kind of --damage (kinds.h).
#pragma once

#include <string>
#include <vector>

#include "study.h"

namespace trials {

// Chooses the injection path once, as noisyline does (NOISYLINE_KERNEL
// forces one); refuses a path that this build or CPU does not have.
void ChooseInjectionPath();

// damaged = the input with the trial's bits inverted; returns how many.
long Damage(const std::string &input, const Row &rate, long seed, std::string *damaged);

// The first bit of each event of trial i of a row of --damage (a kind
// other than bit), in ascending order: a burst's start, a block's first
// bit, the first bit that a cut loses.
std::vector<std::uint64_t> EventStarts(const Study &study, int row, long trial);

// The same for trial i of a row of the study, of either kind.
long DamageTrial(const std::string &input, const Study &study, int row, long trial, std::string *damaged);

}  // namespace trials
