// noisyline-trials' statistics, outcome rule and log, against figures
// computed apart from this code.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "allot.h"
#include "flips.h"
#include "kinds.h"
#include "lines.h"
#include "log.h"
#include "logline.h"
#include "match.h"
#include "options.h"
#include "outcome.h"
#include "plot.h"
#include "progress.h"
#include "stats.h"
#include "study.h"
#include "table.h"
#include "tally.h"
#include "text.h"

using namespace trials;

namespace {

// Wilson score intervals as published tables give them (to 4 decimals).
TEST(Stats, WilsonInterval)
{
	struct Row {
		long k, n;
		double low, high;
	} rows[] = {
	    {5, 10, 0.2366, 0.7634}, {12, 20, 0.3866, 0.7812}, {0, 10, 0.0000, 0.2775},
	    {10, 10, 0.7225, 1.0000}, {3, 3, 0.4385, 1.0000},  {1, 1000, 0.0002, 0.0056},
	};
	for (const Row &row : rows) {
		Interval interval = Wilson(row.k, row.n);
		EXPECT_NEAR(interval.low, row.low, 5e-5) << row.k << " of " << row.n;
		EXPECT_NEAR(interval.high, row.high, 5e-5) << row.k << " of " << row.n;
	}
	EXPECT_EQ(Wilson(0, 7).low, 0.0);
	EXPECT_EQ(Wilson(7, 7).high, 1.0);
}

// Upper quantiles of the standard normal distribution, from the tables.
TEST(Stats, NormalQuantile)
{
	struct Row {
		double q, z;
	} rows[] = {{0.5, 0.0},          {0.025, 1.959963985}, {0.0125, 2.241402728},
	            {0.005, 2.575829304}, {0.0005, 3.290526731}, {1e-6, 4.753424309}};
	for (const Row &row : rows)
		EXPECT_NEAR(NormalQuantile(row.q), row.z, 1e-8) << "q " << row.q;
}

TEST(Stats, BinomialAndTail)
{
	// C(8, 2) 0.1^2 0.9^6, and 1 - P(0) - P(1) = 1 - 0.9^8 - 8 * 0.1 * 0.9^7.
	EXPECT_NEAR(Binomial(8, 2, 0.1), 0.14880348, 1e-9);
	EXPECT_NEAR(Tail(8, 1, 0.1), 1 - std::pow(0.9, 8) - 0.8 * std::pow(0.9, 7), 1e-12);
	EXPECT_EQ(Tail(8, 8, 0.1), 0.0);
	EXPECT_EQ(Tail(8, -1, 0.1), 1.0);
	EXPECT_EQ(Binomial(8, 0, 0.0), 1.0);
	EXPECT_EQ(Binomial(8, 8, 1.0), 1.0);
	// Beyond the mode the tail is summed term by term: P(X > 3) for
	// Bin(12000, 1e-4), with mean 1.2, is 1 - e^-1.2 (1 + 1.2 + 0.72 + 0.288)
	// to within the Poisson approximation's error.
	EXPECT_NEAR(Tail(12000, 3, 1e-4), 1 - std::exp(-1.2) * (1 + 1.2 + 0.72 + 0.288), 1e-5);
}

// One byte (n = 8), f_1 = 5/10 and f_2 = 12/20, at p = 0.1: two counts,
// so each interval is at the level 1 - 0.05/2 (z = 2.2414027).
TEST(Stats, PredictionBand)
{
	Prediction row = Predict({{1, 10, 5}, {2, 20, 12}}, 8, 0.1);
	EXPECT_NEAR(row.predicted, 2.806008e-01, 5e-7);
	EXPECT_NEAR(row.low, 1.341803e-01, 5e-7);
	EXPECT_NEAR(row.high, 8.896055e-01, 5e-7);
	EXPECT_NEAR(row.unobserved, 4.685590e-01, 5e-7);
}

// The same with trials that changed no bit, whose f_0 is known: they add
// their weight to the point and both ends, and are not among the counts
// that share the level (m stays 2).  Figures from the binomial weights and
// Python's NormalDist, apart from this code.
TEST(Stats, PredictionBandWithUndamagedTrials)
{
	Prediction row = Predict({{0, 10, 0}, {1, 10, 5}, {2, 20, 12}}, 8, 0.1);
	EXPECT_NEAR(row.predicted, 0.280600848, 5e-9);
	EXPECT_NEAR(row.low, 0.134180282, 5e-9);
	EXPECT_NEAR(row.high, 0.459138339, 5e-9);
	EXPECT_NEAR(row.unobserved, 0.03809179, 5e-9);
}

TEST(Stats, NoBitChangedIsKnownNotEstimated)
{
	Interval interval = CountInterval({0, 40, 0});
	EXPECT_EQ(interval.low, 0.0);
	EXPECT_EQ(interval.high, 0.0);
	interval = CountInterval({0, 40, 40});
	EXPECT_EQ(interval.low, 1.0);
	EXPECT_EQ(interval.high, 1.0);
}

// The generator of --flips, pinned: SplitMix64's published first draws
// from state 0, and positions computed by a separate implementation of the
// manual's rule (SplitMix64 from seed XOR M(k), Floyd's algorithm, draws
// below 2^64 - (2^64 mod bound)).
TEST(Flips, TheGeneratorIsPinned)
{
	SplitMix64 zero = {0};
	EXPECT_EQ(zero.Next(), 0xE220A8397B1DCDAFu);
	EXPECT_EQ(zero.Next(), 0x6E789E6AA1B965F4u);
	EXPECT_EQ(zero.Next(), 0x06C45D188009454Fu);
	EXPECT_EQ(Mix64(0), 0u);
	EXPECT_EQ(Mix64(1), 0x5692161D100B05E5u);
	EXPECT_EQ(Mix64(0x0123456789ABCDEFu), 0xB2C058E4EBB5112Cu);
	struct Row {
		std::uint64_t bits;
		long k;
		std::uint64_t seed;
		std::vector<std::uint64_t> positions;
	} rows[] = {
	    {24, 3, 0, {4, 10, 18}},
	    {24, 3, 1, {6, 11, 18}},
	    {800, 5, 12345, {111, 382, 431, 609, 677}},
	    {262144, 7, 18446744073709551615u, {43878, 98571, 170728, 216584, 220523, 220922, 222309}},
	    {16, 16, 7, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
	    {8, 1, 42, {3}},
	    {8, 0, 42, {}},
	};
	for (const Row &row : rows) {
		EXPECT_EQ(SampledPositions(row.bits, row.k, row.seed), row.positions) << row.k << " of " << row.bits;
		// The bitmap that damages the trial's file has those bits.
		std::string byBitmap(row.bits / 8, 'x'), byPositions = byBitmap;
		InvertBitmap(&byBitmap, SampledBitmap(row.bits, row.k, row.seed));
		InvertBits(&byPositions, row.positions);
		EXPECT_EQ(byBitmap, byPositions) << row.k << " of " << row.bits;
	}
	// Below 2^63 + 1 about half the draws are refused: from state 0, the 1st
	// and the 4th.
	SplitMix64 generator = {0};
	for (std::uint64_t want : {7960286522194355700u, 487617019471545679u, 1961750202426094747u, 6038094601263162090u})
		EXPECT_EQ(Below(&generator, (1ull << 63) + 1), want);
}

// The seeds of rate trials: the mixer is a permutation of the 16-bit
// seeds (each taken once), pinned to values computed apart from this code,
// and the seed of every trial comes through it but with --flips.
TEST(Seeds, TheMixerIsAPermutation)
{
	std::vector<bool> taken(distinctRuns);
	for (std::uint32_t n = 0; n < distinctRuns; n++) {
		std::uint32_t seed = MixSeed(n);
		ASSERT_LT(seed, distinctRuns) << n;
		EXPECT_FALSE(taken[seed]) << n << " gives " << seed << " a second time";
		taken[seed] = true;
	}
	EXPECT_EQ(MixSeed(0), 3784u);
	EXPECT_EQ(MixSeed(1), 19703u);
	EXPECT_EQ(MixSeed(2), 22308u);
	EXPECT_EQ(MixSeed(65535), 29686u);
	Study study;
	study.base = 65534;
	EXPECT_EQ(SeedOf(study, 3), 19703u);
	study.seeding = Seeding::identity;
	EXPECT_EQ(SeedOf(study, 3), 1u);
	study.flipping = true;
	EXPECT_EQ(SeedOf(study, 3), 65537u);
}

// k distinct positions, every position as likely as any other: 48000
// trials of 3 of 16 bits put each bit in about 9000.
TEST(Flips, KDistinctPositionsUniformly)
{
	std::vector<long> hits(16);
	for (std::uint64_t seed = 0; seed < 48000; seed++) {
		std::vector<std::uint64_t> positions = SampledPositions(16, 3, seed);
		ASSERT_EQ(std::set<std::uint64_t>(positions.begin(), positions.end()).size(), 3u) << seed;
		for (std::uint64_t b : positions) {
			ASSERT_LT(b, 16u);
			hits[b]++;
		}
	}
	for (long count : hits)
		EXPECT_NEAR(count, 9000, 400);
	std::string data(2, '\0');
	InvertBits(&data, {0, 9, 15});
	EXPECT_EQ(data, std::string("\x01\x82", 2));
}

// Every subset once, in colexicographic order: ranks 0 .. C(6, 3) - 1 give
// the 3-subsets of 0 .. 5 sorted by their largest element, then the next.
TEST(Flips, EverySubsetOnceInColexOrder)
{
	std::vector<std::vector<std::uint64_t>> colex;
	for (std::uint64_t c = 2; c < 6; c++)
		for (std::uint64_t b = 1; b < c; b++)
			for (std::uint64_t a = 0; a < b; a++)
				colex.push_back({a, b, c});
	ASSERT_EQ(colex.size(), Choose(6, 3));
	for (std::size_t rank = 0; rank < colex.size(); rank++)
		EXPECT_EQ(RankedPositions(6, 3, rank), colex[rank]) << rank;
	EXPECT_EQ(RankedPositions(262144, 1, 262143), std::vector<std::uint64_t>{262143});
	EXPECT_EQ(RankedPositions(800, 2, Choose(800, 2) - 1), (std::vector<std::uint64_t>{798, 799}));
	EXPECT_EQ(Choose(262144, 2), 34359607296u);
	EXPECT_EQ(Choose(24, 0), 1u);
	EXPECT_EQ(Choose(3, 4), 0u);
	EXPECT_EQ(Choose(262144, 12, 1000), 1000u);  // saturated
	EXPECT_EQ(Choose(100, 50, UINT64_MAX), UINT64_MAX);
}

// A row of --flips: exhaustive where the trials reach C(bits, k).
TEST(Flips, RowsThatTryEverySubset)
{
	EXPECT_EQ(MakeFlips(1, 24, 24).subsets, 24);
	EXPECT_EQ(MakeFlips(1, 24, 23).subsets, 0);
	EXPECT_EQ(MakeFlips(2, 24, 1000).subsets, 276);
	EXPECT_EQ(MakeFlips(0, 262144, 1).subsets, 1);
	EXPECT_EQ(MakeFlips(12, 262144, 100000000).subsets, 0);
}

// The positions of --damage are those that --flips draws for the same seed
// and k, whether kept in order (a few) or in a bitmap (many).
TEST(Kinds, FloydPositionsAreThoseOfFlips)
{
	for (auto [m, k] : {std::pair<std::uint64_t, long>{16, 3}, {5000, 4097}, {1000000, 20}, {40000, 5000}, {7, 7}})
		for (std::uint64_t seed : {0ull, 1ull, 99ull, 18446744073709551615ull}) {
			SplitMix64 generator = FlipGenerator(seed, k);
			EXPECT_EQ(FloydPositions(&generator, m, k), SampledPositions(m, k, seed)) << m << " " << k << " " << seed;
		}
}

// Each kind's name, size and positions in an input of N bytes: bits, burst
// starts, aligned blocks (the last one short), cut points.
TEST(Kinds, NamesAndPositions)
{
	struct Case {
		const char *text;
		std::uint64_t bytes, m, most;
	} cases[] = {
	    {"bit", 10, 80, 80},         {"burst:5", 10, 76, 76},   {"burst:80", 10, 1, 1},
	    {"burst:81", 10, 0, 0},      {"erase:3", 10, 4, 4},     {"erase:5", 10, 2, 2},
	    {"drop:1025", 32768, 32, 32}, {"drop:20", 10, 1, 1},     {"cut", 10, 10, 1},
	    {"cut", 0, 0, 0},            {"erase:512", 0, 0, 0},    {"burst:999999999", 1, 0, 0},
	};
	for (const Case &c : cases) {
		DamageKind damage;
		ASSERT_TRUE(ReadDamage(c.text, &damage)) << c.text;
		EXPECT_EQ(DamageText(damage), c.text);
		EXPECT_EQ(PositionsOf(damage, c.bytes), c.m) << c.text << " " << c.bytes;
		EXPECT_EQ(MostEvents(damage, c.bytes), c.most) << c.text << " " << c.bytes;
	}
	for (const char *text : {"", "bits", "burst", "burst:", "burst:0", "burst:05", "burst:1000000000", "cut:1",
	                         "bit:1", "erase:-1", "drop:1x", " cut"}) {
		DamageKind damage;
		EXPECT_FALSE(ReadDamage(text, &damage)) << text;
	}
}

// T/32768 exactly, and the probabilities -P reads.
TEST(Probability, ExactAndAsApplied)
{
	EXPECT_EQ(ExactProbability(0), "0");
	EXPECT_EQ(ExactProbability(1), "0.000030517578125");
	EXPECT_EQ(ExactProbability(32), "0.0009765625");
	EXPECT_EQ(ExactProbability(16384), "0.5");
	EXPECT_EQ(ExactProbability(32767), "0.999969482421875");
	struct Row {
		const char *text;
		bool valid;
		double p;
		const char *applied;
	} rows[] = {
	    {"1e-9", true, 1e-9, "1e-9"},
	    {"0.000030517578125", true, 1.0 / 32768, "0.000030517578125"},
	    {"1/32768", true, 1.0 / 32768, "0.000030517578125"},
	    {"32768/32768", true, 1, "1"},
	    {"rate:0.000031", true, 1.0 / 32768, "0.000030517578125"},
	    {"rate:0.001", true, 32.0 / 32768, "0.0009765625"},
	    {"rate:1e-9", true, 0, "0"},
	    {"32769/32768", false, 0, ""},
	    {"1/3", false, 0, ""},
	    {"rate:abc", false, 0, ""},
	    {"rate:1e39", false, 0, ""},
	    {"1.5", false, 0, ""},
	    {"-0.1", false, 0, ""},
	    {"", false, 0, ""},
	};
	for (const Row &row : rows) {
		double p = -1;
		std::string applied;
		ASSERT_EQ(ReadProbability(row.text, &p, &applied), row.valid) << row.text;
		if (!row.valid)
			continue;
		EXPECT_EQ(p, row.p) << row.text;
		EXPECT_EQ(applied, row.applied) << row.text;
	}
}

// The level is shared among the estimated counts of the k that carry
// weight at p, and one share more for those below the cut: at p = 1e-4 and
// 1000 bits, k = 1 .. 6 (all but 1e-9 of P(k > 0)), of which the counts of
// k = 2 and 3 are estimated, so m = 2, each at 1 - 0.05/3.  k = 1 and 9 are
// known exactly; k = 8 and 200 carry no weight but were measured, each at
// 1 - 0.05/6; only the k never observed count as failing in the upper end.
// Figures from
// the binomial weights, Wilson's interval and Python's NormalDist, apart
// from this code.
TEST(Stats, PredictionBandOverTheKThatWeigh)
{
	std::vector<Count> counts = {{0, 50, 0, true},   {1, 1000, 100, true}, {2, 500, 30},
	                             {3, 200, 40},        {8, 10, 10},         {9, 10, 3, true},
	                             {200, 5, 5}};
	Prediction row = Predict(counts, 1000, 1e-4);
	EXPECT_EQ(row.family, 2);
	EXPECT_NEAR(row.predicted / 9.350546218e-03, 1, 1e-8);
	EXPECT_NEAR(row.low / 9.247737318e-03, 1, 1e-8);
	EXPECT_NEAR(row.high / 9.504775065e-03, 1, 1e-8);
	EXPECT_NEAR(row.unobserved / 3.825002070e-06, 1, 1e-8);
	EXPECT_FALSE(row.remark);
	// Without the exact count of k = 1 its weight, 0.09, is all the upper
	// end says: remarked on.
	counts.erase(counts.begin() + 1);
	row = Predict(counts, 1000, 1e-4);
	EXPECT_GE(row.unobserved, remarkShare * row.high);
	EXPECT_TRUE(row.remark);
	// f_0 is known without a trial.
	EXPECT_EQ(WithNoFlips({{1, 10, 5}}, false).front().k, 0);
	EXPECT_EQ(WithNoFlips({{1, 10, 5}}, true).front().failures, 1);
	EXPECT_EQ(WithNoFlips({{0, 3, 0}, {1, 10, 5}}, false).size(), 2u);
}

// The fractions and their intervals with the digits they need: four
// decimals from 0.001 up and at 0, three significant figures below, so
// that 0 of 100,000 is 0 to 3.84e-05 (z^2 / (n + z^2)), not a point, in
// both forms.  A count tried whole stays a point.
TEST(Table, IntervalsWithTheDigitsTheyNeed)
{
	struct Row {
		Count count;
		const char *cells;
	} rows[] = {
	    {{2, 100000, 0}, "0.0000 0.0000 3.84e-05"},
	    {{3, 100000, 7}, "7.00e-05 3.39e-05 1.44e-04"},
	    {{4, 1000, 1}, "0.0010 1.77e-04 0.0056"},
	    {{5, 40, 20}, "0.5000 0.3520 0.6480"},
	    {{1, 262144, 0, true}, "0.0000 0.0000 0.0000"},
	    {{6, 400000, 4, true}, "1.00e-05 1.00e-05 1.00e-05"},
	};
	for (const Row &row : rows) {
		std::vector<std::string> text = Split(CountsTable({row.count}, false), '\n');
		std::vector<std::string> tsv = Split(CountsTable({row.count}, true), '\n');
		std::istringstream words(text.at(2));
		std::string word, cells;
		for (int i = 0; words >> word; i++)
			cells += i < 3 ? "" : (cells.empty() ? "" : " ") + word;
		EXPECT_EQ(cells, row.cells) << row.count.k;
		std::vector<std::string> fields = Split(tsv.at(2), '\t');
		EXPECT_EQ(Join({fields.at(3), fields.at(4), fields.at(5)}, " "), row.cells) << row.count.k;
	}
}

// Plans aimed at a probability, golden rows: a pure function of the bits,
// the aims, the counts and the budget.  The par2 frame (262,144 bits) at
// 1e-6 with every single flip and 110,000 more: k = 1 whole (its share,
// about 246,000, is within 1.25 of its 262,144 subsets), the rest in
// proportion to sqrt(P(k)), N_2 about 79,000, N_3 23,000, N_4 6,000.
// Counts given are the only ones; two aims weigh each count by the larger
// of its shares; small counts are taken whole while they cost little more
// than their share; a budget below a trial a count plans nothing.
TEST(Allot, PlansAreGoldenRows)
{
	struct Row {
		std::uint64_t bits;
		std::vector<double> aims;
		std::vector<long> counts;
		long budget;
		const char *flips;
	} rows[] = {
	    {262144, {1e-6}, {}, 372144, "1:all,2:78959,3:23341,4:5976,5:1369,6:287,7:57,8:11"},
	    {262144, {1e-6}, {2, 3, 4}, 1000, "2:728,3:216,4:56"},
	    {262144, {1e-6, 1e-9}, {}, 500000, "1:all,2:170740,3:50472,4:12922,5:2959,6:619,7:121,8:23"},
	    {24, {1e-3}, {}, 5000, "1:all,2:all,3:all,4:2516,5:160"},
	    {24, {1e-3}, {1, 2, 3, 4, 5}, 20000, "1:all,2:all,3:all,4:all,5:7050"},
	    {262144, {1e-6}, {}, 7, ""},
	    {262144, {1e-6}, {}, 8, "1:1,2:1,3:1,4:1,5:1,6:1,7:1,8:1"},
	};
	for (const Row &row : rows) {
		std::vector<Allotment> plan = Allot(row.bits, row.aims, row.counts, row.budget);
		EXPECT_EQ(AllotmentFlips(plan), row.flips) << row.bits << " bits, budget " << row.budget;
		long spent = 0;
		for (const Allotment &count : plan)
			spent += count.trials;
		EXPECT_LE(spent, row.budget);
		EXPECT_EQ(AllotmentFlips(Allot(row.bits, row.aims, row.counts, row.budget)), AllotmentFlips(plan));
	}
}

// The progress line: on a terminal every new second, in place; to a file
// or a pipe at most once a minute, a line of its own with the trials done,
// left and the time left; with -q never.
TEST(Progress, WhenAndWhat)
{
	struct Row {
		bool shown, terminal;
		std::vector<long long> seconds;  // when the runner asks
		std::vector<long long> lines;    // when a line is due
	} rows[] = {
	    {true, false, {0, 1, 59, 60, 61, 100, 119, 120, 250}, {60, 120, 250}},
	    {true, true, {0, 0, 1, 1, 2, 70}, {0, 1, 2, 70}},
	    {false, false, {0, 60, 120, 600}, {}},
	    {false, true, {0, 1, 2}, {}},
	};
	for (const Row &row : rows) {
		ProgressState state = {row.shown, row.terminal};
		std::vector<long long> lines;
		for (long long second : row.seconds)
			if (!ProgressLine(&state, {"counts", 1, 3, 10, 40}, second).empty())
				lines.push_back(second);
		EXPECT_EQ(lines, row.lines) << row.shown << row.terminal;
	}
	ProgressState file = {true, false};
	EXPECT_EQ(ProgressLine(&file, {"rates", 2, 8, 250, 1000}, 90),
	          "noisyline-trials: trials 250 done, 750 left, 90 s, about 270 s left\n");
	ProgressState terminal = {true, true};
	EXPECT_EQ(ProgressLine(&terminal, {"rates", 2, 8, 250, 1000}, 90),
	          "\r\033[Knoisyline-trials: rates 2/8, trials 250/1000, 90 s, about 270 s left");
}

// -c with --group 3 (or the k of weight): k up to 3 alone, the rest in
// ranges that double, 4-7, 8-15, 16-31, with their totals; a range is exact
// only where all its counts are.
TEST(Table, CountsBeyondAKInRanges)
{
	std::vector<Count> counts = {{1, 10, 1, true}, {3, 5, 0}, {4, 8, 8, true}, {7, 2, 1, true},
	                             {9, 4, 2},         {15, 6, 0}, {40, 3, 3}};
	std::string shown;
	for (const CountGroup &group : GroupCounts(counts, 3))
		shown += Format("%ld-%ld:%ld/%ld%s ", group.count.k, group.last, group.count.failures, group.count.trials,
		                group.count.exact ? " exact" : "");
	EXPECT_EQ(shown, "1-1:1/10 exact 3-3:0/5 4-7:9/10 exact 8-15:2/10 32-63:3/3 ");
	std::vector<std::string> lines = Split(CountsTable(counts, false, 3), '\n');
	ASSERT_GE(lines.size(), 7u);
	EXPECT_EQ(lines[4], "4-7          10        9   0.9000   0.9000   0.9000");
	EXPECT_EQ(GroupCounts(counts, -1).size(), counts.size());
}

constexpr int exited0 = 0, exited1 = 1 << 8, killed9 = SIGKILL;

// Every way a trial can end, and what it comes to.
TEST(Outcome, JudgeIsTheRule)
{
	struct Row {
		Ending ending;
		bool expecting, outputIsExpected;
		long bits;
		Outcome check, outcome;
		const char *status;
		bool flagged = false;
	} rows[] = {
	    {{exited0, false}, false, false, 3, Outcome::passed, Outcome::passed, "0"},
	    {{exited1, false}, false, false, 3, Outcome::detected, Outcome::detected, "1"},
	    {{killed9, false}, false, false, 3, Outcome::killed, Outcome::killed, "signal9"},
	    {{killed9, true}, false, false, 3, Outcome::timeout, Outcome::timeout, "timeout"},
	    {{exited0, false}, true, true, 3, Outcome::right, Outcome::right, "0"},
	    {{exited0, false}, true, false, 3, Outcome::silent, Outcome::silent, "0"},
	    {{exited1, false}, true, true, 3, Outcome::detected, Outcome::detected, "1"},
	    {{exited0, false}, false, false, 0, Outcome::passed, Outcome::undamaged, "0"},
	    {{exited1, false}, true, false, 0, Outcome::detected, Outcome::undamaged, "1"},
	    {{killed9, true}, false, false, 0, Outcome::timeout, Outcome::undamaged, "timeout"},
	    // A line matched --detected-if: a check that exited 0 detected it,
	    // whatever its output; one that failed or was killed is as it was.
	    {{exited0, false}, false, false, 3, Outcome::detected, Outcome::detected, "0", true},
	    {{exited0, false}, true, true, 3, Outcome::detected, Outcome::detected, "0", true},
	    {{exited1, false}, true, false, 3, Outcome::detected, Outcome::detected, "1", true},
	    {{killed9, false}, false, false, 3, Outcome::killed, Outcome::killed, "signal9", true},
	    {{exited0, false}, false, false, 0, Outcome::detected, Outcome::undamaged, "0", true},
	};
	for (const Row &row : rows) {
		Judgement judgement = Judge(row.ending, row.expecting, row.outputIsExpected, row.bits, row.flagged);
		EXPECT_EQ(NameOf(judgement.verdict), std::string(NameOf(row.check))) << row.status;
		EXPECT_EQ(NameOf(judgement.outcome), std::string(NameOf(row.outcome))) << row.status;
		EXPECT_EQ(StatusText(row.ending), row.status);
	}
}

// --detected-if searches each line of what a check wrote, unanchored; a
// line ends at a line feed, the last one also without it.
TEST(Outcome, APatternIsSearchedLineByLine)
{
	struct Row {
		std::string text, pattern;
		bool found;
	} rows[] = {
	    {"ok\n", "^(.?|[^o].*|o[^k].*|ok..*)$", false},
	    {"ok\nrow 3 missing from index i\n", "^(.?|[^o].*|o[^k].*|ok..*)$", true},
	    {"*** in database main ***\n", "^(.?|[^o].*|o[^k].*|ok..*)$", true},
	    {"ok", "^ok$", true},
	    {"", "^$", false},                      // no output is no line
	    {"\n", "^$", true},                     // an empty line is one
	    {"one\ntwo", "^two$", true},            // the last line, without its line feed
	    {"one two\n", "^two", false},           // anchored at the line's start
	    {"one two\n", "two", true},             // else found anywhere in it
	    {"a\nb\n", "a.b", false},               // never across lines
	    {std::string("x\0y\n", 4), "y", false},  // a NUL byte ends what is searched
	};
	for (const Row &row : rows)
		EXPECT_EQ(InAnyLine(row.text, row.pattern), row.found) << Printable(row.text) << " / " << row.pattern;
	EXPECT_EQ(PatternError("^ok$"), "");
	EXPECT_NE(PatternError("("), "");
}

TEST(Outcome, TheColumnsARunCanGive)
{
	auto names = [](bool expecting, bool timed) {
		std::string text;
		for (Outcome outcome : Verdicts(expecting, timed))
			text += std::string(NameOf(outcome)) + " ";
		return text;
	};
	EXPECT_EQ(names(false, false), "detected passed killed ");
	EXPECT_EQ(names(true, false), "detected right silent killed ");
	EXPECT_EQ(names(false, true), "detected passed killed timeout ");
}

// A log file of the test's own, removed at the end.
struct LogFile {
	std::string path;
	explicit LogFile(const std::string &text)
	{
		char name[] = "/tmp/trials_unit_test.XXXXXX";
		int fd = mkstemp(name);
		path = name;
		EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
		close(fd);
	}
	~LogFile() { unlink(path.c_str()); }
};

Study SmallStudy(long shardK = 0, long shardN = 1)
{
	Study study;
	study.inputName = "in\tput";
	study.inputSize = 100;
	study.digest = std::string(64, 'a');
	Row rate;
	MakeRate("0", &rate);
	study.rows.push_back(rate);
	MakeRate("0.01", &rate);
	study.rows.push_back(rate);
	study.trials = 4;
	study.base = 65534;
	study.check = {"sh", "-c", "exit 1", ""};
	study.timeout = "0.25";
	study.shardK = shardK;
	study.shardN = shardN;
	return study;
}

// What SmallStudy's trials came to: [row][trial].
TrialResult SmallResult(int r, long i)
{
	if (r == 0)
		return {true, 0, "1", Outcome::detected, 10 + i};
	return {true, 5 + i, i == 3 ? "timeout" : "signal9", i == 3 ? Outcome::timeout : Outcome::killed, 1234};
}

std::string LogOf(const Study &study)
{
	std::string text = LogHeader(study);
	for (int r = 0; r < 2; r++)
		for (long i = study.shardK; i < study.trials; i += study.shardN)
			text += LogLine(study, r, i, SmallResult(r, i));
	return text;
}

// What a run writes, --merge reads back: every field, both shards.
TEST(Log, MergeReadsBackWhatARunWrote)
{
	LogFile even(LogOf(SmallStudy(0, 2))), odd(LogOf(SmallStudy(1, 2)));
	Study merged;
	Merge({odd.path, even.path}, &merged);
	Study written = SmallStudy();
	EXPECT_EQ(merged.inputName, written.inputName);
	EXPECT_EQ(merged.inputSize, written.inputSize);
	EXPECT_EQ(merged.base, written.base);
	EXPECT_EQ(merged.check, written.check);
	EXPECT_EQ(merged.timeout, "0.25");
	EXPECT_FALSE(merged.expecting);
	ASSERT_EQ(merged.tallies.size(), 2u);
	for (int r = 0; r < 2; r++) {
		const Tally &tally = merged.tallies[r];
		EXPECT_EQ(tally.trials, 4);
		for (long i = 0; i < 4; i++) {
			TrialResult want = SmallResult(r, i);
			EXPECT_EQ(TrialBits(tally, i), want.bits);
			EXPECT_EQ(TrialOutcome(tally, i), OutcomeOf(want));
		}
	}
	EXPECT_EQ(CountOf(merged.tallies[1], Outcome::killed), 3);
	EXPECT_EQ(CountOf(merged.tallies[1], Outcome::timeout), 1);
	EXPECT_EQ(LogLine(merged, 1, 2, SmallResult(1, 2)), "0.01\t2\t3784\t7\tsignal9\tkilled\tkilled\t1.234\n");
}

// A log of an earlier version has no seeding line: its trial i ran with
// the seed (base + i) mod 65536, and it merges so; with a log of a run of
// this version it is refused, since their trials are not the same.
TEST(Log, OldLogsMergeWithTheirOwnSeeds)
{
	Study old = SmallStudy();
	old.seeding = Seeding::identity;
	std::string text = LogOf(old);
	EXPECT_EQ(text.find("seeding"), std::string::npos);
	EXPECT_NE(LogOf(SmallStudy()).find("# seeding\tmixed\n# check"), std::string::npos);
	LogFile oldLog(text), newLog(LogOf(SmallStudy(1, 2)));
	Study merged;
	Merge({oldLog.path}, &merged);
	EXPECT_EQ(merged.seeding, Seeding::identity);
	EXPECT_EQ(LogLine(merged, 1, 2, SmallResult(1, 2)), "0.01\t2\t0\t7\tsignal9\tkilled\tkilled\t1.234\n");
	Study mixed;
	EXPECT_EXIT(Merge({newLog.path, oldLog.path}, &mixed), testing::ExitedWithCode(2),
	            "'" + oldLog.path + "' was made with another seeding than '" + newLog.path + "'");
}

// Logs that do not make one whole run are refused with one line.
TEST(Log, MergeRefusesWhatNoRunWrote)
{
	std::string whole = LogOf(SmallStudy());
	auto without = [&](const std::string &line) {
		std::string text = whole;
		text.erase(text.find(line), line.size());
		return text;
	};
	struct Row {
		std::string text;
		const char *said;
	} rows[] = {
	    {"hello\n", "is not a log of noisyline-trials"},
	    {without("# base\t65534\n"), "its header has no base line"},
	    {without("0.01\t3\t19703\t8\ttimeout\ttimeout\ttimeout\t1.234\n"), "is cut short: its shard 0/1 holds trial 3 of rate 0.01"},
	    {whole + "0\t1\t29686\t0\t1\tdetected\tundamaged\t0.011\n", "repeats trial 1 of rate 0"},
	    {whole + "0\t4\t2\t0\t1\tdetected\tdetected\t0.011\n", "a line that is no trial"},
	};
	for (const Row &row : rows) {
		LogFile log(row.text);
		Study study;
		EXPECT_EXIT(Merge({log.path}, &study), testing::ExitedWithCode(2), row.said) << row.text;
	}
}

// The lines of a file as its text split at line feeds gives them, a last
// one without its line feed included: empty lines, lines across the reads
// of the buffer and lines longer than it.
TEST(Log, LinesOfAnyLength)
{
	std::string mixed;
	std::mt19937 random(2);
	for (int n = 0; n < 300; n++)
		mixed += std::string(random() % 3000, 'a' + n % 26) + (n % 7 ? "\n" : "\r\n");
	const std::string texts[] = {
	    "", "\n", "a", "a\n", "a\n\nb", "\n\n", std::string("n\0l\n", 4),
	    std::string(65535, 'x') + "\n" + "y", std::string(65536, 'x') + "\n", std::string(65537, 'x') + "\nz\n",
	    std::string(200000, 'x'), mixed};
	for (const std::string &text : texts) {
		LogFile file(text);
		std::vector<std::string> want = Split(text, '\n'), got;
		if (want.back().empty())
			want.pop_back();
		LineReader lines(file.path);
		std::string_view line;
		while (lines.Next(&line))
			got.emplace_back(line);
		EXPECT_EQ(lines.Error(), 0);
		EXPECT_EQ(got.size(), want.size()) << text.size() << " bytes";
		EXPECT_TRUE(got == want) << text.size() << " bytes";
	}
	LineReader missing("/nonexistent/log");
	std::string_view line;
	EXPECT_FALSE(missing.Next(&line));
	EXPECT_EQ(missing.Error(), ENOENT);
}

// Each column's check by hand accepts what its pattern does: the texts at
// its edges, and random texts of the characters the columns hold.
TEST(Log, ColumnChecksAreTheirPatterns)
{
	std::vector<std::string> texts = {
	    "", "0", "00", "01", "1", "9", "-", "--", "+1", " 1", "1 ", "-1", "123456789", "1234567890",
	    std::string(16, '9'), std::string(17, '9'), std::string(20, '9'), std::string(21, '9'), "timeout",
	    "timeou", "timeoutx", "signal", "signal0", "signal1", "signal01", "signal127", "signal1000", "signal-1",
	    "255", "256", "1000", "0.000", "1.234", ".234", "1.23", "1.2345", "1..234", "1.2a4",
	    std::string(15, '1') + ".000", std::string(16, '1') + ".000", "passed", "undamaged", "Passed", "right ",
	    "detected", "silent", "killed", std::string("1\0", 2), "1\t2"};
	std::mt19937 random(1);
	const std::string alphabet = "0123456789.-signaltmeoudpcr";
	for (int n = 0; n < 20000; n++) {
		std::string text;
		for (std::size_t size = random() % 12; text.size() < size;)
			text += alphabet[random() % alphabet.size()];
		texts.push_back(text);
	}
	for (const Column &column : trialColumns) {
		if (!column.pattern)
			continue;
		for (const std::string &text : texts)
			EXPECT_EQ(column.accepts(text), Matches(text, column.pattern)) << column.name << " '" << text << "'";
	}
}

// A trial as a run records it in its row's tally.
struct Recorded {
	long trial;
	long long bits;
	Outcome verdict;
};

// A study of a 100-byte input whose rows (rates, or with flipping counts of
// bits) recorded these trials, row by row, in the order given.
Study RecordedStudy(const std::vector<std::string> &rows, bool flipping, long trials,
                    const std::vector<std::vector<Recorded>> &recorded)
{
	Study study;
	study.inputName = "in";
	study.inputSize = 100;
	study.trials = trials;
	study.flipping = flipping;
	study.check = {"true"};
	for (std::size_t r = 0; r < rows.size(); r++) {
		Row row;
		if (flipping)
			row = MakeFlips(std::stol(rows[r]), 800, trials);
		else
			EXPECT_TRUE(MakeRate(rows[r], &row)) << rows[r];
		study.rows.push_back(row);
		study.tallies.push_back(MakeTally(TrialsOf(study, static_cast<int>(r)), !flipping));
		for (const Recorded &trial : recorded[r])
			Record(&study.tallies[r], trial.trial, trial.bits, trial.verdict);
	}
	return study;
}

// --flips 1 on one byte, each of its 8 subsets tried once: 2 detected.
Study EveryFlipOfAByte()
{
	Study study;
	study.inputName = "in";
	study.inputSize = 1;
	study.trials = 8;
	study.flipping = true;
	study.rows = {MakeFlips(1, 8, 8)};
	study.tallies = {MakeTally(8, false)};
	for (long i = 0; i < 8; i++)
		Record(&study.tallies[0], i, 1, i < 2 ? Outcome::detected : Outcome::passed);
	return study;
}

std::string Shown(const std::vector<Count> &counts)
{
	std::string text;
	for (const Count &count : counts)
		text += Format("k %ld: %ld of %ld%s; ", count.k, count.failures, count.trials, count.exact ? " exact" : "");
	return text;
}

// Trial i with the same bits at two rates is one damaged file, counted
// once by its outcome at the first rate; with other bits, two files.  A
// trial not recorded (trial 3 at the first rate) is no file.
TEST(Tally, EachDistinctFileOnceAcrossRates)
{
	Study study = RecordedStudy({"0.01", "0.1"}, false, 4,
	                            {{{2, 1, Outcome::passed}, {0, 0, Outcome::passed}, {1, 2, Outcome::detected}},
	                             {{3, 4, Outcome::killed},
	                              {1, 2, Outcome::passed},
	                              {0, 0, Outcome::detected},
	                              {2, 3, Outcome::detected}}});
	OutcomeSet failures = With(With(0, Outcome::detected), Outcome::killed);
	EXPECT_EQ(Shown(CountByBits(study, failures)), "k 0: 0 of 1; k 1: 0 of 1; k 2: 1 of 1; k 3: 1 of 1; k 4: 1 of 1; ");
}

// A rate's tally keeps each trial's bits in 32 bits; counts that do not
// fit (an input above 512 MiB) come back whole, and a trial not recorded
// reads as -1.
TEST(Tally, TrialBitsOfAnySize)
{
	Tally tally = MakeTally(4, true);
	const long long sizes[] = {0, 4294967293LL, 4294967294LL, 8LL << 32};
	for (long i = 0; i < 3; i++)
		Record(&tally, i, sizes[i + 1], Outcome::detected);
	EXPECT_EQ(TrialBits(tally, 0), sizes[1]);
	EXPECT_EQ(TrialBits(tally, 1), sizes[2]);
	EXPECT_EQ(TrialBits(tally, 2), sizes[3]);
	EXPECT_EQ(TrialBits(tally, 3), -1);
	EXPECT_EQ(TrialOutcome(tally, 2), Outcome::detected);
}

// The counts of --flips pool with the rates' at the same k, unless every
// subset was tried: then that count alone, exact.
TEST(Tally, CountsOfFlipsPoolUnlessEverySubsetWasTried)
{
	Study rates = RecordedStudy({"0.01"}, false, 3,
	                            {{{0, 1, Outcome::detected}, {1, 2, Outcome::detected}, {2, 2, Outcome::passed}}});
	Study flips = RecordedStudy({"2"}, true, 2, {{{0, 2, Outcome::detected}, {1, 2, Outcome::passed}}});
	Study all = EveryFlipOfAByte();
	EXPECT_EQ(Shown(CountByBits({&rates, &flips, &all}, With(0, Outcome::detected))),
	          "k 1: 2 of 8 exact; k 2: 2 of 4; ");
}

// The broken-check line names the lowest undamaged trial that did not pass,
// whatever order the trials ended in; damaged trials and undamaged ones
// that passed or were right are not broken.
TEST(Tally, TheFirstBrokenTrialIsTheLowest)
{
	Tally tally = MakeTally(6, true);
	for (const Recorded &trial : std::vector<Recorded>{{5, 0, Outcome::detected},
	                                                   {2, 0, Outcome::killed},
	                                                   {1, 3, Outcome::detected},
	                                                   {0, 0, Outcome::passed},
	                                                   {3, 0, Outcome::right},
	                                                   {4, 0, Outcome::timeout}})
		Record(&tally, trial.trial, trial.bits, trial.verdict);
	EXPECT_EQ(tally.broken, 3);
	EXPECT_EQ(tally.firstBroken, 2);
	EXPECT_EQ(tally.firstBrokenVerdict, Outcome::killed);
	EXPECT_EQ(CountOf(tally, Outcome::undamaged), 5);
	EXPECT_EQ(Damaged(tally), 1);
	EXPECT_EQ(Failed(tally, With(0, Outcome::detected)), 1);
}

// The data of each series of a plot's script, in order: a line of numbers
// per point.
std::vector<std::vector<std::vector<double>>> PlotData(const std::string &script)
{
	std::vector<std::vector<std::vector<double>>> series(1);
	std::istringstream lines(script.substr(script.find("\nplot ") + 1));
	std::string line;
	std::getline(lines, line);  // the plot command
	while (std::getline(lines, line)) {
		if (line == "e") {
			series.emplace_back();
			continue;
		}
		std::istringstream words(line);
		std::vector<double> point;
		for (std::string word; words >> word;)
			point.push_back(std::strtod(word.c_str(), nullptr));
		series.back().push_back(point);
	}
	series.pop_back();
	return series;
}

PlotRequest Request(bool predicting, const std::vector<double> &predict = {})
{
	return {"svg", false, predicting, predict, With(0, Outcome::detected), ""};
}

// An outcome is drawn as its fraction of the damaged trials, exact where
// every subset was tried: of 4 trials at 0.01, 2 undamaged, 1 detected and 1
// passed are 0.5 each; of the 8 trials of --flips 1 on one byte, 2
// detected are 0.25, with no interval.
TEST(Plot, OutcomesAreFractionsOfTheDamagedTrials)
{
	Study rates = RecordedStudy(
	    {"0", "0.01"}, false, 4,
	    {{{0, 0, Outcome::passed}, {1, 0, Outcome::passed}, {2, 0, Outcome::passed}, {3, 0, Outcome::passed}},
	     {{0, 0, Outcome::passed}, {1, 0, Outcome::passed}, {2, 3, Outcome::detected}, {3, 2, Outcome::passed}}});
	auto data = PlotData(PlotScript({&rates}, Request(false), {}));
	ASSERT_EQ(data.size(), 3u);  // detected, passed, killed; rate 0 left out
	// The one point of a series, to the 9 digits of the script.
	auto near = [&](const std::vector<std::vector<double>> &got, const std::vector<double> &wanted) {
		ASSERT_EQ(got.size(), 1u);
		ASSERT_EQ(got[0].size(), wanted.size());
		for (std::size_t i = 0; i < wanted.size(); i++)
			EXPECT_NEAR(got[0][i], wanted[i], 1e-8 * wanted[i]) << "column " << i;
	};
	Interval half = Wilson(1, 2), none = Wilson(0, 2);
	double p = Probability(rates.rows[1]);
	near(data[0], {p, 0.5, half.low, half.high});
	near(data[1], {p, 0.5, half.low, half.high});
	near(data[2], {p, 0, none.low, none.high});

	Study flips = EveryFlipOfAByte();
	data = PlotData(PlotScript({&flips}, Request(false), {}));
	ASSERT_EQ(data.size(), 3u);
	near(data[0], {1, 0.25, 0.25, 0.25});
	near(data[1], {1, 0.75, 0.75, 0.75});
}

// With -P of one probability and no rate measured, the prediction is drawn
// as a curve that ends at it, not as a point.
TEST(Plot, OneProbabilityIsTheEndOfACurve)
{
	Study flips = RecordedStudy({"1"}, true, 4, {{{0, 1, Outcome::detected}, {1, 1, Outcome::passed}}});
	auto data = PlotData(PlotScript({&flips}, Request(true, {1e-3}), {{0, 1, 0, true}, {1, 4, 1}}));
	ASSERT_EQ(data.size(), 3u);  // the band, its upper end, the prediction
	std::set<double> ps;
	for (const std::vector<double> &point : data[2])
		ps.insert(point[0]);
	EXPECT_GT(ps.size(), 10u);
	EXPECT_EQ(*ps.rbegin(), 1e-3);
	EXPECT_LE(*ps.begin(), 1e-4);
	// The y axis names the failing outcomes and the unit.
	PlotRequest request = Request(true, {1e-3});
	request.failures = With(With(0, Outcome::detected), Outcome::silent);
	EXPECT_NE(PlotScript({&flips}, request, {{0, 1, 0, true}, {1, 4, 1}})
	              .find("set ylabel 'failure rate (detected, silent) per transmission of the input'\n"),
	          std::string::npos);
}

}  // namespace
