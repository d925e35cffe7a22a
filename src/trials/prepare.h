// Before the first trial: everything that can be refused is refused, so
// that a study does not fail after hours for a reason known at its start.
#pragma once

#include <string>

#include "files.h"
#include "kept.h"
#include "options.h"
#include "runner.h"
#include "study.h"

namespace trials {

// What the run leaves behind, and what a failure removes.
struct Outputs {
	std::string tmp;        // the private temporary directory
	Replacement log;        // -l
	Replacement plot;       // -o
	Keeping keeping;        // -k
};

// Reads the input and -e, checks every file the run writes, makes the
// temporary directory and starts the log.  Fills study and run.
void Prepare(const Options &options, Study *study, Run *run, Outputs *outputs);

// For --merge: checks -o, and makes the temporary directory that gnuplot
// needs.
void PrepareMerge(const Options &options, Outputs *outputs);

}  // namespace trials
