// The trials: run -j at a time, each check started directly on its
// damaged file (checks.h), in the plan's order (plan.h), each judged,
// counted, logged and kept as it ends.
#pragma once

#include <functional>
#include <string>

#include "kept.h"
#include "study.h"

namespace trials {

struct Run {
	std::string input;     // the input's bytes
	std::string expected;  // -e's bytes
	std::string tmp;       // the private temporary directory
	std::string tmpdir;    // where it is, for messages
	long jobs = 1;
	long long timeoutNs = 0;          // 0: none
	const Keeping *keeping = nullptr;  // null without -k
	std::string checkProgram;   // the check's program, when its first word holds no {}
	bool progress = true;       // -q: no progress line
	TrialHook counted;          // called for each trial counted, when set
	bool serve = false;         // --serve: the checks are started once (served.h)
};

// The program a check's first word names: a path, or found on PATH (empty
// when it is not there).
std::string FindCheck(const std::string &name);

// Runs the trials of study (its shard's), filling study->tallies.  Calls
// logged for each trial with what it came to, in trial order (the trials
// of the first row, then the next), as soon as it and those before it are
// done, and rowDone for each row in order once its trials and those before
// it are done.  Shows the progress on standard error when it is a
// terminal.  Ends what the checks left behind.
void RunTrials(Study *study, const Run &run, const std::function<void(int, long, const TrialResult &)> &logged,
               const std::function<void(int)> &rowDone);

// Clears the progress line, if one is shown.
void ClearProgress();

}  // namespace trials
