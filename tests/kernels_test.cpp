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
#include "split.h"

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

// The generator in halves (split.h) against the 32-bit recurrence, at the
// points where a half wraps: a low or high half of 0xFFFF, the end of the
// low half's period, and the walk's padding beyond it.
constexpr std::uint32_t Step32(std::uint32_t state)
{
	return state * 22695477u + 1u;
}

TEST(SplitGenerator, EachHalfStepsAsTheWholeStateDoes)
{
	const std::uint32_t halves[] = {0u, 1u, 2u, 0x7FFFu, 0x8000u, 0xFFFEu, 0xFFFFu, 0x4E35u, 0xB1CBu};
	for (std::uint32_t high : halves)
		for (std::uint32_t low : halves) {
			std::uint32_t next = Step32(high << 16 | low);
			std::uint32_t product = noisyline::lowMultiplier * low + 1u;
			std::uint32_t f = noisyline::highMultiplier * low + (product >> 16);
			EXPECT_EQ(product & 0xFFFFu, next & 0xFFFFu) << "L' for H " << high << " L " << low;
			EXPECT_EQ((noisyline::lowMultiplier * high + f) & 0xFFFFu, next >> 16)
			    << "H' for H " << high << " L " << low;
		}
}

// Every entry, the padding too, and every low half's position.
TEST(SplitGenerator, TablesHoldTheWalkFromStateZero)
{
	std::vector<int> seen(noisyline::lowPeriod, -1);
	std::uint32_t state = 0;
	for (int q = 0; q < noisyline::orbitSize; q++, state = Step32(state)) {
		ASSERT_EQ(noisyline::orbitLanes[q], static_cast<std::uint16_t>((state >> 16) * 2u + 0x8000u)) << "step " << q;
		if (q < noisyline::lowPeriod) {
			ASSERT_EQ(seen[state & 0xFFFFu], -1) << "low half " << (state & 0xFFFFu) << " twice in a period";
			seen[state & 0xFFFFu] = q;
			ASSERT_EQ(noisyline::orbitPosition[state & 0xFFFFu], q) << "low half " << (state & 0xFFFFu);
		}
	}
	EXPECT_EQ(state & 0xFFFFu, noisyline::Advance(0u, noisyline::orbitPadding) & 0xFFFFu);
}

// The high half k steps on is A0^k times it plus G_k, which depends on the
// low half alone: the same a period of the low half later, in the padding.
// In lanes, 2 G_k: the lanes' 0x8000 is the same before and after.
TEST(SplitGenerator, StepsOfALaneDependOnTheLowHalfAlone)
{
	for (int k : {1, 64, 128, noisyline::widestStep})
		for (int q = 0; q + noisyline::lowPeriod + k < noisyline::orbitSize; q++) {
			std::uint32_t power = noisyline::lowPowers[k];
			auto G = [&](int at) {
				return static_cast<std::uint16_t>(noisyline::orbitLanes[at + k] - power * noisyline::orbitLanes[at]);
			};
			// from H = 0 at the same low half, k steps are G_k itself
			std::uint32_t fromZero = noisyline::Advance(noisyline::Advance(0u, q) & 0xFFFFu, k);
			ASSERT_EQ(G(q), static_cast<std::uint16_t>((fromZero >> 16) * 2u)) << "k " << k << " step " << q;
			ASSERT_EQ(G(q + noisyline::lowPeriod), G(q)) << "k " << k << " step " << q;
		}
}

// Where a kernel's lanes begin: draw d of a call from any state is
// orbitLanes[position + d] + A0^(d + 1) * offset, up to the padding's end,
// as the 32-bit recurrence gives it, and below the threshold exactly when
// the lane, read as signed, is below LaneLimit.
TEST(SplitGenerator, LanesFollowTheWalkFromAnyState)
{
	std::vector<std::uint32_t> states;
	for (std::uint32_t high : {0u, 1u, 0x7FFFu, 0x8000u, 0xFFFFu})
		for (int position : {0, 1, 255, noisyline::lowPeriod - noisyline::widestStep, noisyline::lowPeriod - 2,
		                     noisyline::lowPeriod - 1})
			states.push_back(high << 16 | (noisyline::Advance(0u, position) & 0xFFFFu));
	for (std::uint32_t low : {0u, 0xFFFFu})
		states.push_back(0xFFFF0000u | low);
	for (std::uint32_t state : states) {
		noisyline::OrbitStart start = noisyline::StartOnOrbit(state);
		std::uint32_t stepped = state;
		std::uint16_t power = 1;
		for (int d = 0; start.position + d < noisyline::orbitSize; d++) {
			stepped = Step32(stepped);
			power = static_cast<std::uint16_t>(std::uint32_t{power} * noisyline::lowMultiplier);
			if (d < noisyline::widestStep) {
				ASSERT_EQ(power, noisyline::lowPowers[d + 1]);
			}
			std::uint16_t lane =
			    static_cast<std::uint16_t>(noisyline::orbitLanes[start.position + d] + std::uint32_t{power} * start.offset);
			ASSERT_EQ(lane, static_cast<std::uint16_t>((stepped >> 16) * 2u + 0x8000u))
			    << "state " << state << " draw " << d;
			int draw = static_cast<int>(stepped >> 16 & 0x7FFFu);
			for (int threshold : {1, 2, draw, draw + 1, 32767})
				if (threshold >= 1 && threshold <= 32767) {
					ASSERT_EQ(static_cast<std::int16_t>(lane) < noisyline::LaneLimit(threshold), draw < threshold)
					    << "draw " << draw << " threshold " << threshold;
				}
		}
	}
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
// Every length up to three of the path's steps, every draw of the block:
// a whole step of all its lanes twice over, and every length of tail
// after it.
TEST_P(FastPath, DrawAtTheThresholdIsSparedAndOneBelowIsInverted)
{
	noisyline::Kernel kernel = noisyline::paths[GetParam()].kernel;
	const int longest = 3 * noisyline::paths[GetParam()].stepBytes;
	std::vector<unsigned char> block(longest);
	for (int length = 1; length <= longest; length++)
		for (int threshold : {1, 2, 3276, 16383, 32767})
			for (int draw = 0; draw < 8 * length; draw++)
				for (std::uint32_t high : {0u, 0x80000000u})  // bit 31 takes no part
					for (bool below : {false, true}) {
						std::uint32_t target = (std::uint32_t(threshold) << 16 | high) - below;
						std::uint32_t start =
						    noisyline::Advance(target, (std::uint64_t{1} << 32) - (draw + 1));
						std::fill(block.begin(), block.end(), 0);
						kernel(block.data(), length, threshold, start);
						bool inverted = block[draw / 8] >> (draw % 8) & 1;
						ASSERT_EQ(inverted, below) << "length " << length << " threshold " << threshold
						                           << " draw " << draw << " state " << target;
					}
}

// The definition, one draw per bit from a state of any 32 bits.
int FlipOneAtATime(unsigned char *data, int length, int threshold, std::uint32_t state)
{
	int flipped = 0;
	for (int bit = 0; bit < 8 * length; bit++) {
		state = state * 22695477u + 1u;
		if (static_cast<int>(state >> 16 & 0x7FFFu) < threshold) {
			data[bit / 8] ^= static_cast<unsigned char>(1u << bit % 8);
			flipped++;
		}
	}
	return flipped;
}

// A block whose draws begin near the end of the low half's period runs its
// lanes into the walk's padding, and back a period, in its first step or
// a later one; from high halves of 0 and 0xFFFF, for every start in the
// last two steps of the period, and whole blocks and longer from a few.
TEST_P(FastPath, LanesCrossTheEndOfTheLowHalfsPeriod)
{
	noisyline::Kernel kernel = noisyline::paths[GetParam()].kernel;
	const int stepBytes = noisyline::paths[GetParam()].stepBytes;
	std::mt19937 random(2);
	auto Check = [&](int back, std::uint32_t high, int length) {
		std::uint32_t state = high << 16 | (noisyline::Advance(0u, noisyline::lowPeriod - back) & 0xFFFFu);
		std::vector<unsigned char> fast(length), plain;
		for (unsigned char &byte : fast)
			byte = static_cast<unsigned char>(random());
		plain = fast;
		for (int threshold : {3276, 32767}) {
			int expected = FlipOneAtATime(plain.data(), length, threshold, state);
			ASSERT_EQ(kernel(fast.data(), length, threshold, state), expected)
			    << "state " << state << " length " << length << " threshold " << threshold;
			ASSERT_EQ(fast, plain) << "state " << state << " length " << length << " threshold " << threshold;
		}
	};
	for (std::uint32_t high : {0u, 0xFFFFu}) {
		for (int back = 1; back <= 16 * stepBytes + 9; back++)
			for (int length : {1, 7, 8, stepBytes, stepBytes + 3, 3 * stepBytes + 5})
				Check(back, high, length);
		for (int back : {1, 2, 4 * stepBytes, 8 * stepBytes, 8 * stepBytes + 1, 1000, 8200, noisyline::lowPeriod})
			for (int length : {1025, 17000})
				Check(back, high, length);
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
