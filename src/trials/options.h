// The command line.
#pragma once

#include <cstdint>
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
	std::vector<long> flips;              // --flips
	bool flipping = false;
	long trials = 100;                    // -n
	std::uint64_t base = 0;               // -b, modulo 65536 (modulo 2^64 with --flips)
	long damaged = -1;                    // --damaged: the trial to write, or -1
	long jobs = 1;                        // -j
	long long timeoutNs = 0;              // -t; 0: no limit
	std::string timeoutText;              // -t as the log writes it
	std::string log;                      // -l
	std::string keep;                     // -k
	OutcomeSet keepSet = 0;               // -K
	bool serve = false;                   // --serve
	long shardK = 0, shardN = 1;          // --shard
	std::vector<std::string> check;       // after --

	// What is printed from them.
	bool tsv = false;                     // -f
	bool logScale = false;                // -y
	bool counts = false;                  // -c
	OutcomeSet failures = 0;              // -F
	bool predicting = false;              // -P
	std::vector<std::string> predictTexts;  // as given
	std::vector<std::string> appliedTexts;  // the probability applied
	std::vector<double> predict;
	std::string plot;                     // -o
	std::string plotTerminal;             // gnuplot's, for the plot's kind

	std::vector<std::string> merge;       // --merge
	bool merging = false;
};

std::string Usage();

// A probability of -P: a decimal number from 0 to 1, T/32768, or rate:R
// for the one that noisyline applies at the rate R.  False for none of
// them; else the value and how it is shown as applied.
bool ReadProbability(const std::string &text, double *p, std::string *applied);

// What a command line asks for: the options, or the one line that refuses
// it, or the usage.
struct Parsed {
	Options options;
	std::string refusal;  // empty when the command line is taken
	bool help = false;    // -h, --help
};

// Reads the words after the program's name; refuses what does not make a
// run, a shard of one, a merge or a --damaged file.
Parsed ReadCommandLine(const std::vector<std::string> &words);

// The same for main: the usage printed and exit 0, or a refusal's line and
// status 2.
Options ParseOptions(int argc, char *argv[]);

}  // namespace trials
