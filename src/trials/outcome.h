// What a trial came to.  Judge is the one place that decides it.
#pragma once

#include <string>
#include <vector>

namespace trials {

enum class Outcome { undamaged, detected, passed, right, silent, killed, timeout };

constexpr int outcomeCount = 7;
constexpr const char *outcomeNames[outcomeCount] = {"undamaged", "detected", "passed", "right",
                                                    "silent",    "killed",   "timeout"};

const char *NameOf(Outcome outcome);
bool OutcomeNamed(const std::string &name, Outcome *outcome);

// A set of outcomes, as -K and -F name them.
using OutcomeSet = unsigned;
inline bool Holds(OutcomeSet set, Outcome outcome)
{
	return set & (1u << static_cast<int>(outcome));
}
inline OutcomeSet With(OutcomeSet set, Outcome outcome)
{
	return set | (1u << static_cast<int>(outcome));
}

// How a check ended: its wait status, and whether its time ran out first.
struct Ending {
	int waitStatus;
	bool timedOut;
};

// The check's verdict (what the trial would be, damaged) and the trial's
// outcome, which is undamaged when no bit changed.  expecting: -e was
// given; outputIsExpected: the check's output is that file; flagged: a line
// of what it wrote matched --detected-if, which makes a check that exited
// 0 one that detected the damage (and its output is then not compared).
struct Judgement {
	Outcome verdict;
	Outcome outcome;
};
Judgement Judge(Ending ending, bool expecting, bool outputIsExpected, long bits, bool flagged = false);

// The outcome that follows from the bits and the check's verdict.
Outcome OutcomeOf(long long bits, Outcome verdict);

// The log's status column: the exit status, signalN or timeout; and back
// (false for a text that is none of them).
std::string StatusText(Ending ending);
bool EndingOf(const std::string &status, Ending *ending);

// The verdicts a run can give, in the table's order: passed without -e,
// right and silent with it, timeout with -t.
std::vector<Outcome> Verdicts(bool expecting, bool timed);

}  // namespace trials
