// What a run measures, and what a merge reads back from the logs: the
// trials of every rate and what each came to.
#pragma once

#include <string>
#include <vector>

#include "outcome.h"

namespace trials {

// noisyline keeps the seed modulo 65536: there are no more distinct runs.
constexpr long distinctRuns = 65536;

struct Rate {
	std::string text;  // as given, passed on and printed as it is
	float value;       // as noisyline reads it
	int threshold;     // a draw below this inverts its bit
};

struct TrialResult {
	bool done = false;
	long bits = 0;
	std::string status;  // the log's status column
	Outcome check = Outcome::passed;
	long milliseconds = 0;
};

struct Study {
	std::string inputName;
	long long inputSize = 0;
	std::string digest;
	std::string expectedDigest = "-";
	std::vector<Rate> rates;
	long trials = 0;
	long base = 0;  // 0 .. 65535
	std::vector<std::string> check;
	bool expecting = false;
	std::string timeout;  // as the log writes it; empty without -t
	long shardK = 0, shardN = 1;
	std::vector<std::vector<TrialResult>> results;  // [rate][trial]
};

inline long SeedOf(const Study &study, long trial)
{
	return (study.base + trial) % distinctRuns;
}

inline Outcome OutcomeOf(const TrialResult &result)
{
	return OutcomeOf(result.bits, result.check);
}

// The threshold's probability per bit, T/32768.
inline double Probability(const Rate &rate)
{
	return rate.threshold / 32768.0;
}

// Reads a rate as noisyline does.  False for one it would refuse.
bool MakeRate(const std::string &text, Rate *rate);

}  // namespace trials
