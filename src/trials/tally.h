// One row's trials as every table, -c and the plot read them: how many
// came to each outcome, and for a row of a rate each trial's bits and
// outcome, so that the counts by bits can take each distinct damaged file
// once across the rates.  A run and a merge fill it the same way, trial by
// trial, in any order.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "outcome.h"
#include "stats.h"

namespace trials {

struct Tally {
	long trials = 0;                   // recorded so far
	long outcomes[outcomeCount] = {};  // by outcome
	double bits = 0;                   // summed; a double, for huge inputs
	long broken = 0;                   // undamaged trials whose check did not pass
	long firstBroken = -1;             // the lowest of them, and its verdict
	Outcome firstBrokenVerdict = Outcome::passed;
	// A rate's row only: each trial's bits and outcome, five bytes a trial,
	// so that a merge of ten million trials fits in 64 MiB.  Bits that do
	// not fit 32 bits (an input above 512 MiB) are kept apart.
	std::vector<std::uint32_t> bitsOf;  // unrecorded, wide or the bits
	std::vector<std::uint8_t> outcomeOf;
	std::map<long, long long> wideBits;
};

// Trial i's bits in a rate's row, or -1 when it is not recorded.
long long TrialBits(const Tally &tally, long trial);
inline Outcome TrialOutcome(const Tally &tally, long trial)
{
	return static_cast<Outcome>(tally.outcomeOf[static_cast<std::size_t>(trial)]);
}

// An empty tally for a row of this many trials; perTrial for a rate's row.
Tally MakeTally(long trials, bool perTrial);

// Counts a trial: the bits it changed and the check's verdict.
void Record(Tally *tally, long trial, long long bits, Outcome verdict);

inline long CountOf(const Tally &tally, Outcome outcome)
{
	return tally.outcomes[static_cast<int>(outcome)];
}

// The trials that changed a bit.
inline long Damaged(const Tally &tally)
{
	return tally.trials - CountOf(tally, Outcome::undamaged);
}

// The trials whose outcome is one of failures.
long Failed(const Tally &tally, OutcomeSet failures);

// Adds to counts, by the bits changed, the distinct files that the rows of
// rates of one run made, and how many of them failed.  Trial i with the
// same bits at two rates made one file (its flips at the lower rate are
// among those at the higher), counted once, by its outcome at the first of
// those rows.  A trial not recorded is left out.
void CountFiles(const std::vector<Tally> &rates, OutcomeSet failures, std::map<long, Count> *counts);

}  // namespace trials
