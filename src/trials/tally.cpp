#include "tally.h"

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

}  // namespace trials
