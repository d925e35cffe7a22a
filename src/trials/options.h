// The command line.
#pragma once

#include <string>
#include <vector>

#include "outcome.h"

namespace trials {

struct Options {
	// The trials.
	std::string input;  // -i
	std::string expected;
	bool expecting = false;               // -e
	std::vector<std::string> rates;       // -r, as written
	long trials = 100;                    // -n
	long base = 0;                        // -b, modulo 65536
	long jobs = 1;                        // -j
	long long timeoutNs = 0;              // -t; 0: no limit
	std::string timeoutText;              // -t as the log writes it
	std::string log;                      // -l
	std::string keep;                     // -k
	OutcomeSet keepSet = 0;               // -K
	long shardK = 0, shardN = 1;          // --shard
	std::vector<std::string> check;       // after --

	// What is printed from them.
	bool tsv = false;                     // -f
	bool logScale = false;                // -y
	bool counts = false;                  // -c
	OutcomeSet failures = 0;              // -F
	bool predicting = false;              // -P
	std::vector<std::string> predictTexts;
	std::vector<double> predict;
	std::string plot;                     // -o
	std::string plotTerminal;             // gnuplot's, for the plot's kind

	std::vector<std::string> merge;       // --merge
	bool merging = false;
};

std::string Usage();

// Reads the command line; refuses what does not make a run (or a merge).
Options ParseOptions(int argc, char *argv[]);

// The program found on PATH, or empty.
std::string FindProgram(const std::string &name);

}  // namespace trials
