// The trials kept by -k: the damaged file, the check's output and errors,
// and a script that makes the file again with noisyline and runs the
// check on it.
#pragma once

#include <string>

#include "study.h"

namespace trials {

struct Keeping {
	std::string dir;        // absolute
	std::string cwd;        // where the study ran, and a replay runs the check
	std::string noisyline;  // what a replay makes the damaged file with at a rate
	std::string tool;       // and with --flips: this program
	std::string input;      // absolute
	OutcomeSet outcomes;    // -K
};

// The name of a trial's files: rate-i, or with --flips flipsk-i.
std::string TrialName(const Study &study, int rate, long trial);

// A word for sh, quoted where it needs it.
std::string Quote(const std::string &word);

// Writes the trial's four files, its outcome named in the replay: all of
// them or, when it cannot, none, and then refuses (status 2).
void Keep(const Keeping &keeping, const Study &study, int rate, long trial, Outcome outcome, const std::string &damaged,
          const std::string &out, const std::string &err);

}  // namespace trials
