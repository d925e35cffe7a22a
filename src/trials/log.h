// The log of -l: a header that says what made the trials, then one line
// per trial.  --merge reads logs back into the study they came from.
#pragma once

#include <string>
#include <vector>

#include "study.h"

namespace trials {

// The header, the column names included.
std::string LogHeader(const Study &study);

// A trial's line, from what it came to.
std::string LogLine(const Study &study, int row, long trial, const TrialResult &result);

// Reads the logs into study, refusing with one line any log that no run
// wrote, that belongs to another run, or that leaves a trial out or holds
// one twice.  The logs are read line by line; what is kept of the trials
// is their tallies and a bit each to tell which were seen.
void Merge(const std::vector<std::string> &paths, Study *study);

// Reads logs of more than one run into one study each: the logs of rates
// are of one run, those of --flips of one run for each list of counts, no
// count in two lists; all of the same input, check, expected output and
// time limit.  The run of rates comes first, then those of --flips in the
// order of their first counts.
// Each trial read is passed to counted, when set.
std::vector<Study> MergeRuns(const std::vector<std::string> &paths, const TrialHook &counted = {});

}  // namespace trials
