#include "injector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using noisyline::ErrorizePacket;
using noisyline::ErrorThreshold;
using noisyline::RandomInt;

// The n-th value (from 1) after seeding with seed.
int NthDraw(unsigned seed, int n)
{
	noisyline::srand(seed);
	int value = 0;
	for (int i = 0; i < n; i++)
		value = noisyline::rand();
	return value;
}

TEST(Generator, StartsFromStateOneUnseeded)
{
	// Re-run in a fresh process, so no other test has seeded it yet.  An
	// emulator cannot be re-run that way (the test program is not this
	// CPU's), so there the check runs in a forked copy: still unseeded, as
	// this is the file's first test, and CTest runs each test on its own.
	constexpr bool emulated = std::initializer_list<const char *>{NOISYLINE_EMULATOR}.size() != 0;
	GTEST_FLAG_SET(death_test_style, emulated ? "fast" : "threadsafe");
	EXPECT_EXIT(std::exit(noisyline::rand() == 346 ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(Generator, FirstValuesAfterSeedingWithOne)
{
	noisyline::srand(1);
	std::vector<int> values;
	for (int i = 0; i < 5; i++)
		values.push_back(noisyline::rand());
	EXPECT_EQ(values, (std::vector<int>{346, 130, 10982, 1090, 11656}));
}

TEST(Generator, SeedKeepsOnlyItsLow16Bits)
{
	EXPECT_EQ(NthDraw(0x10001, 3), NthDraw(1, 3));
}

TEST(RandomInt, ZeroReturnsZeroWithoutDrawing)
{
	noisyline::srand(5);
	EXPECT_EQ(RandomInt(0), 0);
	int next = noisyline::rand();
	EXPECT_EQ(next, NthDraw(5, 1));
}

TEST(RandomInt, FullRangeReturnsTheGeneratorValue)
{
	std::vector<int> drawn, generated;
	noisyline::srand(9);
	for (int i = 0; i < 100; i++)
		drawn.push_back(RandomInt(32767));
	noisyline::srand(9);
	for (int i = 0; i < 100; i++)
		generated.push_back(noisyline::rand());
	EXPECT_EQ(drawn, generated);
}

// The rows live in a table of their own.
TEST(ErrorThreshold, FollowsTheTable)
{
	std::ifstream table(NOISYLINE_THRESHOLDS);
	ASSERT_TRUE(table) << NOISYLINE_THRESHOLDS;
	int rows = 0;
	for (std::string line; std::getline(table, line);) {
		if (line.empty() || line[0] == '#')
			continue;
		std::istringstream fields(line);
		std::string rate;
		int threshold = -1;
		ASSERT_TRUE(fields >> rate >> threshold) << line;
		EXPECT_EQ(ErrorThreshold(std::strtof(rate.c_str(), nullptr)), threshold) << "rate " << rate;
		rows++;
	}
	EXPECT_GT(rows, 0);
}

TEST(ErrorizePacket, TwoByteBlockWithSeedOne)
{
	noisyline::srand(1);
	unsigned char block[] = {0x00, 0xFF};
	EXPECT_EQ(ErrorizePacket(block, 2, 0.1f), 4);
	EXPECT_EQ(block[0], 0x0B);
	EXPECT_EQ(block[1], 0x7F);
}

// The definition itself, pinned: three whole blocks in a row from a seed,
// their counts and an FNV-1a digest of their bytes.  The figures come from
// a separate implementation written from the definition (a few lines of a
// scripting language), not from this code.  The blocks begin 0x00, 0xFF, so
// the first row also holds the two-byte example above.
TEST(ErrorizePacket, WholeBlocksMatchTheirGoldenDigest)
{
	struct Row {
		unsigned seed;
		float rate;
		int counts[3];
		std::uint64_t digest;
	} rows[] = {
	    {1u, 0.001f, {11, 7, 4}, 0xe027e268c0e7b195ull},
	    {1u, 0.1f, {840, 801, 840}, 0x638a213c8b173461ull},
	    {1u, 0.5f, {4150, 4054, 4167}, 0x0000ccca0bf47670ull},
	    {1u, 1.0f, {8199, 8200, 8200}, 0xe835249662d91d07ull},
	    {32768u, 0.001f, {6, 7, 8}, 0x0e29c50f127487ddull},
	    {32768u, 0.1f, {817, 842, 748}, 0x6e4094c1157d45eeull},
	    {32768u, 0.5f, {4103, 4140, 4063}, 0x050883cbde8f8bb9ull},
	    {32768u, 1.0f, {8199, 8200, 8199}, 0x3125d0e48fae13fcull},
	    {65535u, 0.001f, {8, 9, 11}, 0x6109c55941a2103dull},
	    {65535u, 0.1f, {838, 789, 827}, 0x31bbc78f1b5b022dull},
	    {65535u, 0.5f, {4126, 4124, 4156}, 0x9c09c159f05e9cc1ull},
	    {65535u, 1.0f, {8200, 8200, 8200}, 0x3343699ba0658ab1ull},
	};
	for (noisyline::Path path : {noisyline::plainPath, noisyline::FastestPath()})
		for (const Row &row : rows) {
			noisyline::srand(row.seed);
			std::uint64_t digest = 14695981039346656037ull;
			for (int block = 0; block < 3; block++) {
				unsigned char data[1025];
				for (int i = 0; i < 1025; i++)
					data[i] = static_cast<unsigned char>(i * 37 + 11);
				data[0] = 0x00;
				data[1] = 0xFF;
				int count = noisyline::ErrorizePacketOn(path, data, 1025, row.rate);
				EXPECT_EQ(count, row.counts[block])
				    << noisyline::PathName(path) << " seed " << row.seed << " rate " << row.rate;
				if (block == 0 && row.seed == 1 && row.rate == 0.1f) {
					EXPECT_EQ(data[0], 0x0B);
					EXPECT_EQ(data[1], 0x7F);
				}
				for (unsigned char byte : data)
					digest = (digest ^ byte) * 1099511628211ull;
			}
			EXPECT_EQ(digest, row.digest)
			    << noisyline::PathName(path) << " seed " << row.seed << " rate " << row.rate;
		}
}

TEST(ErrorizePacket, DrawsEightTimesPerByteAtAnyRate)
{
	for (float rate : {0.0f, 0.001f, 0.5f, 1.0f, 2.0f, -0.5f}) {
		std::vector<unsigned char> block(10, 0x5A);
		noisyline::srand(7);
		ErrorizePacket(block.data(), 10, rate);
		int next = noisyline::rand();
		EXPECT_EQ(next, NthDraw(7, 81)) << "rate " << rate;
	}
}

TEST(ErrorizePacket, EmptyOrNegativeLengthTouchesNothing)
{
	for (int length : {0, -1, -1025}) {
		unsigned char block[] = {0x12, 0x34};
		noisyline::srand(3);
		EXPECT_EQ(ErrorizePacket(block, length, 1.0f), 0);
		EXPECT_EQ(block[0], 0x12);
		EXPECT_EQ(block[1], 0x34);
		int next = noisyline::rand();
		EXPECT_EQ(next, NthDraw(3, 1)) << "length " << length;
	}
}

TEST(ErrorizePacket, ChangesOnlyTheBlockAndCountsWhatItChanged)
{
	for (float rate : {0.0f, 0.01f, 0.1f, 0.5f, 1.0f}) {
		std::vector<unsigned char> before(1027);
		for (std::size_t i = 0; i < before.size(); i++)
			before[i] = static_cast<unsigned char>(i * 37 + 11);
		std::vector<unsigned char> after = before;

		noisyline::srand(42);
		int changed = ErrorizePacket(after.data(), 1025, rate);

		int differing = 0;
		for (int i = 0; i < 1025; i++)
			differing += std::popcount(static_cast<unsigned>(before[i] ^ after[i]));
		EXPECT_EQ(changed, differing) << "rate " << rate;
		EXPECT_EQ(after[1025], before[1025]);
		EXPECT_EQ(after[1026], before[1026]);
		if (rate == 0.0f) {
			EXPECT_EQ(changed, 0);
		}
		if (rate == 1.0f) {  // only a draw of 32767 spares a bit
			EXPECT_GE(changed, 8200 - 8);
		}
	}
}

TEST(ErrorizePacket, FlipFractionMatchesTheThreshold)
{
	const int bytes = 1 << 20;  // 8 Mi bits
	std::vector<unsigned char> block(bytes);
	for (float rate : {0.001f, 0.1f, 0.5f}) {
		noisyline::srand(12345);
		double flips = ErrorizePacket(block.data(), bytes, rate);
		double n = 8.0 * bytes;
		double p = ErrorThreshold(rate) / 32768.0;
		double sd = std::sqrt(n * p * (1 - p));
		EXPECT_LT(std::fabs(flips - n * p), 5 * sd) << "rate " << rate;
	}
}

}  // namespace

namespace {

using noisyline::Path;

// With nothing chosen, ErrorizePacket takes the last path this CPU can
// run.  Under an emulated CPU model scripts/cross names the path that must
// be, so that a wrong check of the CPU shows as a wrong name.
TEST(InjectionPath, TheFastestIsTheLastAvailable)
{
	Path fastest = noisyline::FastestPath();
	EXPECT_TRUE(noisyline::PathAvailable(fastest));
	for (Path path = fastest + 1; path < noisyline::pathCount; path++)
		EXPECT_FALSE(noisyline::PathAvailable(path)) << noisyline::PathName(path);
	EXPECT_EQ(noisyline::ChosenPath(), fastest);  // no test chooses one
	if (const char *expected = std::getenv("NOISYLINE_TEST_FASTEST")) {
		EXPECT_STREQ(noisyline::PathName(fastest), expected);
	}
}

TEST(InjectionPath, NamesAreExact)
{
	for (Path path = 0; path < noisyline::pathCount; path++)
		EXPECT_EQ(noisyline::PathNamed(noisyline::PathName(path)), path);
	for (const char *name : {"", "Plain", "plain ", "avx", "?"})
		EXPECT_EQ(noisyline::PathNamed(name), -1) << '"' << name << '"';
}

}  // namespace
