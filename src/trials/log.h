// The log of -l: a header that says what made the trials, then one line
// per trial.  --merge reads logs back into the study they came from.
#pragma once

#include <string>
#include <vector>

#include "study.h"

namespace trials {

// The header, the column names included.
std::string LogHeader(const Study &study);
std::string LogLine(const Study &study, int rate, long trial);

// Reads the logs into study, refusing with one line any log that no run
// wrote, that belongs to another run, or that leaves a trial out or holds
// one twice.
void Merge(const std::vector<std::string> &paths, Study *study);

}  // namespace trials
