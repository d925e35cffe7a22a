#include "tally.h"

#include <algorithm>

namespace trials {

Tally MakeTally(long trials, bool perTrial)
{
	Tally tally;
	if (perTrial) {
		tally.bitsOf.assign(static_cast<std::size_t>(trials), -1);
		tally.outcomeOf.assign(static_cast<std::size_t>(trials), Outcome::undamaged);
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
		if (tally->firstBroken < 0 || trial < tally->firstBroken) {
			tally->firstBroken = trial;
			tally->firstBrokenVerdict = verdict;
		}
	}
	if (!tally->bitsOf.empty()) {
		tally->bitsOf[static_cast<std::size_t>(trial)] = bits;
		tally->outcomeOf[static_cast<std::size_t>(trial)] = outcome;
	}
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
			if (i >= tally.bitsOf.size() || tally.bitsOf[i] < 0)
				continue;
			long long bits = tally.bitsOf[i];
			if (std::find(seen.begin(), seen.end(), bits) != seen.end())
				continue;
			seen.push_back(bits);
			Count &count = (*counts)[static_cast<long>(bits)];
			count.k = static_cast<long>(bits);
			count.trials++;
			count.failures += Holds(failures, tally.outcomeOf[i]);
		}
	}
}

}  // namespace trials
