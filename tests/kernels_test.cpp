// The fast paths against the plain one-draw-per-bit loop: same bytes, same
// counts, same generator state, call after call.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "differential.h"
#include "injector.h"

namespace {

using noisyline::Path;
using noisyline::differential::Call;

TEST(Advance, MatchesSteppingOneAtATime)
{
	for (std::uint32_t start : {0u, 1u, 0xFFFFu, 0xDEADBEEFu}) {
		std::uint32_t stepped = start;
		for (std::uint64_t steps = 0; steps <= 1000; steps++) {
			ASSERT_EQ(noisyline::Advance(start, steps), stepped) << start << " + " << steps;
			stepped = stepped * 22695477u + 1u;
		}
	}
	// the generator's period is 2^32
	EXPECT_EQ(noisyline::Advance(12345u, std::uint64_t{1} << 32), 12345u);
	EXPECT_EQ(noisyline::Advance(noisyline::Advance(7u, 123456789u), 987654321u),
	          noisyline::Advance(7u, 123456789u + 987654321u));
}

// One test instance per fast path; a path this CPU cannot run is skipped.
class FastPath : public testing::TestWithParam<Path> {
protected:
	void SetUp() override
	{
		if (!noisyline::PathAvailable(GetParam()))
			GTEST_SKIP() << "the " << noisyline::PathName(GetParam()) << " path cannot run on this CPU";
	}
};

// The cases that random blocks never reach.  A draw equals the threshold
// with its low 16 state bits all zero only once in 2^31 draws, so aim the
// state there: the period is 2^32, so 2^32 - k steps on is k steps back.
// Every length up to 40 bytes, every draw of the block: the widest main
// loop (16 bytes) twice over, and every length of tail after it.
TEST_P(FastPath, DrawAtTheThresholdIsSparedAndOneBelowIsInverted)
{
	noisyline::Kernel kernel = noisyline::paths[GetParam()].kernel;
	for (int length = 1; length <= 40; length++)
		for (int threshold : {1, 2, 3276, 16383, 32767})
			for (int draw = 0; draw < 8 * length; draw++)
				for (std::uint32_t high : {0u, 0x80000000u})  // bit 31 takes no part
					for (bool below : {false, true}) {
						std::uint32_t target = (std::uint32_t(threshold) << 16 | high) - below;
						std::uint32_t start =
						    noisyline::Advance(target, (std::uint64_t{1} << 32) - (draw + 1));
						unsigned char block[40] = {};
						kernel(block, length, threshold, start);
						bool inverted = block[draw / 8] >> (draw % 8) & 1;
						ASSERT_EQ(inverted, below) << "length " << length << " threshold " << threshold
						                           << " draw " << draw << " state " << target;
					}
}

// Blocks that begin or end where the memory does: a kernel that reads or
// writes a byte outside its block, even one it leaves as it was, is
// stopped by the page next to it.
TEST_P(FastPath, TouchesNothingOutsideTheBlock)
{
	noisyline::Kernel kernel = noisyline::paths[GetParam()].kernel;
	const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
	void *mapped = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(mapped, MAP_FAILED);
	unsigned char *guard = static_cast<unsigned char *>(mapped), *usable = guard + page;
	ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
	ASSERT_EQ(mprotect(usable + page, page, PROT_NONE), 0);
	for (int length = 1; length <= 1025; length += length < 40 ? 1 : 985) {
		int atStart = kernel(usable, length, 32767, 1u);
		int atEnd = kernel(usable + page - length, length, 32767, 1u);
		EXPECT_EQ(atStart, atEnd) << "length " << length;  // the same draws on the same bytes
	}
	munmap(mapped, 3 * page);
}

TEST_P(FastPath, MatchesThePlainLoopExactly)
{
	const float inf = std::numeric_limits<float>::infinity();
	const std::vector<int> lengths = {0,  1,  7,   8,    9,    31,   32,   33,   63,
	                                  64, 65, 100, 1024, 1025, 1031, 4099, 12345};
	const float rates[] = {0.0f, 1e-5f, 3.1e-5f, 0.001f, 0.01f, 0.1f, 0.5f,
	                       0.9f, 1.0f,  2.0f,    -0.5f,  inf,   -inf};
	const unsigned seeds[] = {0, 1, 4242, 65535};
	std::mt19937 random(1);

	for (unsigned seed : seeds)
		for (float rate : rates)
			for (int length : lengths) {
				// this length, then two more calls whose draws follow on
				std::vector<Call> calls;
				for (int n : {length, lengths[random() % lengths.size()], 1025}) {
					Call call = {std::vector<unsigned char>(n + 1), n, 0, 0};
					for (unsigned char &byte : call.data)
						byte = static_cast<unsigned char>(random());
					calls.push_back(call);
				}
				ASSERT_EQ(noisyline::differential::FirstDifference(GetParam(), seed, rate, calls), -1)
				    << "seed " << seed << " rate " << rate << " length " << length;
			}
}

std::vector<Path> FastPaths()
{
	std::vector<Path> fast;
	for (Path path = noisyline::plainPath + 1; path < noisyline::pathCount; path++)
		fast.push_back(path);
	return fast;
}

INSTANTIATE_TEST_SUITE_P(Kernels, FastPath, testing::ValuesIn(FastPaths()),
                         [](const testing::TestParamInfo<Path> &info) {
	                         return std::string(noisyline::PathName(info.param));
                         });

}  // namespace
