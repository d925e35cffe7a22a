/*
 * Turns the way a check process ended into an outcome, and converts outcomes and endings to and
 * from text. Judge ranks the evidence, then lets OutcomeOf override the verdict when no bit was
 * damaged. StatusText and EndingOf are inverses, so an ending read back from its text can be
 * judged again.
 */
#include "outcome.h"

#include <sys/wait.h>

#include <csignal>

namespace trials {

const char *NameOf(Outcome outcome)
{
	return outcomeNames[static_cast<int>(outcome)];
}

bool OutcomeNamed(const std::string &name, Outcome *outcome)
{
	// A name that is not found leaves *outcome untouched.
	for (int i = 0; i < outcomeCount; i++)
		if (name == outcomeNames[i]) {
			*outcome = static_cast<Outcome>(i);
			return true;
		}
	return false;
}

Outcome OutcomeOf(long long bits, Outcome check)
{
	return bits == 0 ? Outcome::undamaged : check;
}

Judgement Judge(Ending ending, bool expecting, bool outputIsExpected, long bits, bool flagged)
{
	// The order matters: a timeout read back by EndingOf also carries SIGKILL, so testing the
	// signal first would call it killed.
	Outcome check = ending.timedOut                          ? Outcome::timeout
	                : WIFSIGNALED(ending.waitStatus)         ? Outcome::killed
	                : WEXITSTATUS(ending.waitStatus) != 0    ? Outcome::detected
	                : flagged                                ? Outcome::detected
	                : !expecting                             ? Outcome::passed
	                : outputIsExpected                       ? Outcome::right
	                                                         : Outcome::silent;
	// With 0 bits and exit status 1 this gives detected, then undamaged.
	return {check, OutcomeOf(bits, check)};
}

std::string StatusText(Ending ending)
{
	if (ending.timedOut)
		return "timeout";
	if (WIFSIGNALED(ending.waitStatus))
		return "signal" + std::to_string(WTERMSIG(ending.waitStatus));
	return std::to_string(WEXITSTATUS(ending.waitStatus));
}

bool EndingOf(const std::string &status, Ending *ending)
{
	if (status == "timeout") {
		*ending = {SIGKILL, true};
		return true;
	}
	bool signalled = status.rfind("signal", 0) == 0;
	std::string number = signalled ? status.substr(6) : status;
	// Three digits at most keep std::stoi within range.
	if (number.empty() || number.size() > 3 || number.find_first_not_of("0123456789") != std::string::npos)
		return false;
	// A run writes signalN for a signal that killed the check: 1 .. SIGRTMAX.
	int value = std::stoi(number);
	if (value > (signalled ? SIGRTMAX : 255) || (signalled && value == 0))
		return false;
	*ending = {signalled ? value : value << 8, false};
	// The status follows Linux's wait layout: "signal9" is stored as 9, "3" as 3 << 8 = 768.
	return true;
}

// Undamaged is left out, as Judge's check verdict is never that.
std::vector<Outcome> Verdicts(bool expecting, bool timed)
{
	std::vector<Outcome> verdicts = {Outcome::detected};
	if (expecting) {
		verdicts.push_back(Outcome::right);
		verdicts.push_back(Outcome::silent);
	} else {
		verdicts.push_back(Outcome::passed);
	}
	verdicts.push_back(Outcome::killed);
	if (timed)
		verdicts.push_back(Outcome::timeout);
	return verdicts;
}

}  // namespace trials
