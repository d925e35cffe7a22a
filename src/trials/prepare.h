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
	Replacement map;        // --map
	Replacement mapPlot;    // --map-plot
	Keeping keeping;        // -k
	std::string keepMade;   // -k, when this run made it
};

// The rows of --flips, for an input of inputSize bytes; refuses a count
// above its bits.
void MakeRows(const Options &options, long long inputSize, Study *study);

// Reads the input and -e, checks every file the run writes, makes the
// temporary directory and starts the log.  Fills study and run.
void Prepare(const Options &options, Study *study, Run *run, Outputs *outputs);

// For --damaged: reads the input and makes the study's one row.
void PrepareDamaged(const Options &options, Study *study, std::string *input);

// For --merge: checks -o, and makes the temporary directory that gnuplot
// needs.
void PrepareMerge(const Options &options, Outputs *outputs);

}  // namespace trials
