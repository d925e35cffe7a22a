// What a run measures, and what a merge reads back from the logs: the
// trials of every row (a rate, or with --flips a count of bits) and what
// each came to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "generator.h"
#include "kinds.h"
#include "outcome.h"
#include "tally.h"

namespace trials {

// noisyline keeps the seed modulo 65536: there are no more distinct runs.
constexpr long distinctRuns = static_cast<long>(noisyline::seedMask) + 1;

// The most trials per count of --flips, whose seeds are 64 bits.
constexpr long mostFlipTrials = 100000000;

// The most shards of a run (--shard K/N): N has at most nine digits.
constexpr long mostShards = 999999999;

// A row of the study: a rate, or with --flips a number of bits to invert.
struct Row {
	std::string text;  // as given, passed on and printed as it is
	float value;       // as noisyline reads it
	int threshold;     // a draw below this inverts its bit
	long flips = -1;   // --flips: exactly this many bits; -1 for a rate
	long subsets = 0;  // --flips: C(bits, flips) when each subset is tried once, else 0
	long trials = 0;   // --flips: the trials asked of this count; 0 for a rate
};

// The row tried every subset once: its trials are all there are, and what
// is counted of them is exact, not an estimate.
inline bool EverySubsetTried(const Row &row)
{
	return row.subsets > 0;
}

struct TrialResult {
	bool done = false;
	long bits = 0;
	std::string status;  // the log's status column
	Outcome verdict = Outcome::passed;
	long milliseconds = 0;
};

// How trial i of a rate finds its seed: through MixSeed, as every run
// does; or (base + i) mod 65536 itself, as the logs of earlier versions,
// which have no seeding line, were made.
enum class Seeding { identity, mixed };

struct Study {
	std::string inputName;
	long long inputSize = 0;
	std::string digest;
	std::string expectedDigest = "-";
	std::vector<Row> rows;
	long trials = 0;
	std::uint64_t base = 0;  // 0 .. 65535, or with --flips any 64-bit seed
	bool flipping = false;   // --flips: the rows are counts of bits
	DamageKind damage;       // --damage: of events of this kind
	Seeding seeding = Seeding::mixed;
	std::vector<std::string> check;
	std::string detectedIf;  // --detected-if; empty: none
	bool expecting = false;
	std::string timeout;  // as the log writes it; empty without -t
	bool served = false;  // --serve: each check answered its trials' requests
	long shardK = 0, shardN = 1;
	std::vector<Tally> tallies;  // [row]
};

// Called as each trial is counted in its tally, in a run and in a merge:
// what fills the map of positions (map.h) beside the tallies.
using TrialHook = std::function<void(const Study &study, int row, long trial, Outcome verdict)>;

// A bijection of the 16-bit seeds that spreads consecutive numbers over
// them: an offset, three rounds of a right xorshift and an odd multiplier,
// and a last xorshift, all modulo 2^16.  Consecutive seeds of noisyline's
// generator draw along a lattice, and seed 0's first draw is 0; trials
// 0 .. n-1 through this are n distinct seeds scattered as a sample, and
// trial 0 of base 0 is not seed 0.
constexpr std::uint32_t MixSeed(std::uint32_t n)
{
	std::uint32_t x = (n + 0x9E37u) & noisyline::seedMask;
	x = ((x ^ (x >> 8)) * 0x88B5u) & noisyline::seedMask;
	x = ((x ^ (x >> 7)) * 0xDB2Du) & noisyline::seedMask;
	x = ((x ^ (x >> 9)) * 0x2E2Du) & noisyline::seedMask;
	return x ^ (x >> 8);
}

// The seed of trial i: noisyline's, MixSeed((base + i) mod 65536); or with
// --flips that of the trial's own generator, base + i (modulo 2^64).
inline std::uint64_t SeedOf(const Study &study, long trial)
{
	std::uint64_t seed = study.base + static_cast<std::uint64_t>(trial);
	if (study.flipping)
		return seed;
	seed %= distinctRuns;
	return study.seeding == Seeding::mixed ? MixSeed(static_cast<std::uint32_t>(seed)) : seed;
}

// The positions of the study's events: with --flips and --damage those
// of its kind, else the input's bits.
inline std::uint64_t Positions(const Study &study)
{
	return PositionsOf(study.damage, static_cast<std::uint64_t>(study.inputSize));
}

// The trials of a row: all its subsets, when each is tried once; else
// those asked of its count, or of every row.
inline long TrialsOf(const Study &study, int row)
{
	const Row &of = study.rows[row];
	return of.subsets ? of.subsets : of.trials > 0 ? of.trials : study.trials;
}

// How a row is named in messages: "rate 0.01", "3 flips" or "1 burst".
std::string RowName(const Study &study, int row);

inline Outcome OutcomeOf(const TrialResult &result)
{
	return OutcomeOf(result.bits, result.verdict);
}

// The draws a threshold is compared with: 0 .. largestDraw, so that a
// threshold T inverts a bit with probability T/32768.
constexpr int drawCount = noisyline::largestDraw + 1;

// The threshold's probability per bit, T/32768.
inline double Probability(const Row &rate)
{
	return rate.threshold / static_cast<double>(drawCount);
}

// Reads a rate as noisyline does.  False for one it would refuse.
bool MakeRate(const std::string &text, Row *rate);

// The row of --flips k for m positions and trials trials.
Row MakeFlips(long k, std::uint64_t positions, long trials);

// T/32768 exactly, in as few decimals as it needs (at most 15, since
// 1/32768 = 0.000030517578125).
std::string ExactProbability(int threshold);

}  // namespace trials
