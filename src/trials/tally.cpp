/*
 * Fills a row's tally one trial at a time and reads it back. MakeTally comes first, as it sizes
 * the arrays that Record indexes by trial number; CountFiles later compares those arrays across
 * rates. An empty bitsOf marks a row that keeps totals only.
 */
#include "tally.h"

#include <algorithm>

namespace trials {

namespace {

// The two highest values are set aside as marks, so the most bits kept in place is 4294967293.
constexpr std::uint32_t unrecorded = UINT32_MAX, wide = UINT32_MAX - 1;

}  // namespace

Tally MakeTally(long trials, bool perTrial)
{
	Tally tally;
	if (perTrial) {
		// A trial that changed 0 bits must stay distinct from one not recorded.
		tally.bitsOf.assign(static_cast<std::size_t>(trials), unrecorded);
		tally.outcomeOf.assign(static_cast<std::size_t>(trials), 0);
	}
	return tally;
}

void Record(Tally *tally, long trial, long long bits, Outcome verdict)
{
	Outcome outcome = OutcomeOf(bits, verdict);
	tally->trials++;
	tally->outcomes[static_cast<int>(outcome)]++;
	tally->bits += static_cast<double>(bits);
	if (bits == 0 && verdict != Outcome::passed && verdict != Outcome::right) {
		tally->broken++;
		// Trials may arrive in any order, so the lowest number is kept, not the first to come.
		if (tally->firstBroken < 0 || trial < tally->firstBroken) {
			tally->firstBroken = trial;
			tally->firstBrokenVerdict = verdict;
		}
	}
	if (!tally->bitsOf.empty()) {
		std::uint32_t &kept = tally->bitsOf[static_cast<std::size_t>(trial)];
		kept = bits < wide ? static_cast<std::uint32_t>(bits) : wide;
		if (kept == wide)
			tally->wideBits[trial] = bits;
		tally->outcomeOf[static_cast<std::size_t>(trial)] = static_cast<std::uint8_t>(outcome);
	}
}

long long TrialBits(const Tally &tally, long trial)
{
	std::uint32_t kept = tally.bitsOf[static_cast<std::size_t>(trial)];
	if (kept == unrecorded)
		return -1;
	// Record stores the wide mark and the map's entry together, so the lookup finds it.
	return kept == wide ? tally.wideBits.at(trial) : kept;
}

long Failed(const Tally &tally, OutcomeSet failures)
{
	long failed = 0;
	for (int o = 0; o < outcomeCount; o++)
		if (Holds(failures, static_cast<Outcome>(o)))
			failed += tally.outcomes[o];
	return failed;
}

// Trial by trial, so that what is kept is one trial's bits at each rate.
void CountFiles(const std::vector<Tally> &rates, OutcomeSet failures, std::map<long, Count> *counts)
{
	std::size_t trials = 0;
	for (const Tally &tally : rates)
		trials = std::max(trials, tally.bitsOf.size());
	std::vector<long long> seen;
	for (std::size_t i = 0; i < trials; i++) {
		seen.clear();
		for (const Tally &tally : rates) {
			long long bits = i < tally.bitsOf.size() ? TrialBits(tally, static_cast<long>(i)) : -1;
			if (bits < 0)
				continue;
			// Bits of 3, 3 and 7 at three rates add one file at k = 3 and one at k = 7.
			if (std::find(seen.begin(), seen.end(), bits) != seen.end())
				continue;
			seen.push_back(bits);
			Count &count = (*counts)[static_cast<long>(bits)];
			count.k = static_cast<long>(bits);
			count.trials++;
			count.failures += Holds(failures, TrialOutcome(tally, static_cast<long>(i)));
		}
	}
}

}  // namespace trials
