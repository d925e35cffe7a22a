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

// Where one trial at a time writes its damaged file: a directory of its
// own, and without {} the file, kept open from trial to trial.
struct DamagePlace {
	std::string dir;
	int writer = -1;
};

// Writes damaged into the place's directory, made again if the last check
// removed it: as dir/damaged, or for a check given its name ({}, named) as
// dir/check/NAME.damaged, its path in *path.  Returns the check's standard
// input, which the caller closes: the file, from its start, or with {} an
// empty one (a dup of null); or -1 with errno set.  Without {} the file
// stays from trial to trial and is written over, and cut to its size
// again, whatever a check did to it; each check reads it through a
// descriptor of its own.
int WriteDamaged(DamagePlace *place, const std::string &damaged, const std::string &name, bool named, int null,
                 std::string *path);

}  // namespace trials
