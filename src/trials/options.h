// The command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kinds.h"
#include "outcome.h"

namespace trials {

// A count of --flips whose trials are every subset of its bits (K:all).
constexpr long everySubset = -1;

// The most counts that --flips names, ranges and all.
constexpr long mostCounts = 1000000;

struct Options {
	// The trials.
	std::string input;  // -i
	std::string expected;
	bool expecting = false;               // -e
	std::string detectedIf;               // --detected-if; empty: none
	std::vector<std::string> rates;       // -r, as written
	std::vector<long> flips;              // --flips
	std::vector<long> flipTrials;         // of each count: 0 for -n's, everySubset, or its own
	bool flipping = false;
	std::vector<double> aims;             // --aim: the plan's probabilities
	std::vector<std::string> aimTexts;    // as given
	long budget = 0;                      // --budget: the plan's trials in all
	bool planOnly = false;                // --plan: print the plan, run nothing
	DamageKind damage;                    // --damage: what --flips counts
	long trials = 100;                    // -n
	std::uint64_t base = 0;               // -b, modulo 65536 (modulo 2^64 with --flips)
	long damaged = -1;                    // --damaged: the trial to write, or -1
	long jobs = 1;                        // -j
	bool quiet = false;                   // -q: no progress line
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
	long groupAbove = -1;                 // --group: -c's k beyond this in ranges
	OutcomeSet failures = 0;              // -F
	bool predicting = false;              // -P
	std::vector<std::string> predictTexts;  // as given
	std::vector<std::string> appliedTexts;  // the probability applied
	std::vector<double> predict;
	std::string plot;                     // -o
	std::string plotTerminal;             // gnuplot's, for the plot's kind

	std::string map;                      // --map
	long mapUnit = 0;                     // --map-unit: 0 for bits, else bytes
	std::string mapPlot;                  // --map-plot
	std::string mapPlotTerminal;
	std::string regions;                  // --regions, as given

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
