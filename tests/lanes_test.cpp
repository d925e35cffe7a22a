// The fast paths against the plain one-draw-per-bit loop: same bytes, same
// counts, same generator state, call after call.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <utility>
#include <random>
#include <vector>

#include "injector.h"
#include "lanes.h"

namespace {

using noisyline::Path;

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

// Kernels by path, for the cases that random blocks never reach.
using Kernel = int (*)(unsigned char *, int, int, std::uint32_t);

std::vector<std::pair<const char *, Kernel>> Kernels()
{
	std::vector<std::pair<const char *, Kernel>> kernels = {{"portable", noisyline::FlipPortable}};
#ifdef NOISYLINE_HAVE_AVX2
	if (noisyline::PathAvailable(noisyline::avx2Path))
		kernels.push_back({"avx2", noisyline::FlipAvx2});
#endif
	return kernels;
}

TEST(Kernels, DrawAtTheThresholdIsSparedAndOneBelowIsInverted)
{
	// A draw equals the threshold with its low 16 state bits all zero only
	// once in 2^31 draws, so aim the state there: the period is 2^32, so
	// 2^32 - k steps on is k steps back.
	for (auto [name, kernel] : Kernels())
		for (int threshold : {1, 2, 3276, 16383, 32767})
			for (int draw = 0; draw < 8 * 8; draw++)
				for (std::uint32_t high : {0u, 0x80000000u})  // bit 31 takes no part
					for (bool below : {false, true}) {
						std::uint32_t target = (std::uint32_t(threshold) << 16 | high) - below;
						std::uint32_t start = noisyline::Advance(target, (std::uint64_t{1} << 32) - (draw + 1));
						unsigned char block[8] = {};
						kernel(block, 8, threshold, start);
						bool inverted = block[draw / 8] >> (draw % 8) & 1;
						ASSERT_EQ(inverted, below) << name << " threshold " << threshold << " draw "
						                           << draw << " state " << target;
					}
}

std::vector<Path> FastPaths()
{
	std::vector<Path> paths;
	for (Path path : {noisyline::portablePath, noisyline::avx2Path})
		if (noisyline::PathAvailable(path))
			paths.push_back(path);
		else
			std::cout << "the " << noisyline::PathName(path) << " path: not on this CPU, not checked"
			          << std::endl;
	return paths;
}

struct Call {
	std::vector<unsigned char> data;
	int length;
	int count;
	std::uint32_t stateAfter;
};

// Runs the calls one after another from seed, as the relay would.
void RunCalls(Path path, unsigned seed, float rate, std::vector<Call> &calls)
{
	noisyline::srand(seed);
	for (Call &call : calls) {
		call.count = noisyline::ErrorizePacketOn(path, call.data.data(), call.length, rate);
		call.stateAfter = noisyline::GeneratorState();
	}
}

TEST(FastPaths, MatchThePlainLoopExactly)
{
	const float inf = std::numeric_limits<float>::infinity();
	const std::vector<int> lengths = {0,  1,  7,   8,    9,    31,   32,   33,   63,
	                                  64, 65, 100, 1024, 1025, 1031, 4099, 12345};
	const float rates[] = {0.0f, 1e-5f, 3.1e-5f, 0.001f, 0.01f, 0.1f, 0.5f,
	                       0.9f, 1.0f,  2.0f,    -0.5f,  inf,   -inf};
	const unsigned seeds[] = {0, 1, 4242, 65535};
	std::mt19937 random(1);

	for (Path path : FastPaths()) {
		std::cout << "checking the " << noisyline::PathName(path) << " path" << std::endl;
		for (unsigned seed : seeds)
			for (float rate : rates)
				for (int length : lengths) {
					// this length, then two more calls whose draws follow on
					std::vector<Call> plain;
					for (int n : {length, lengths[random() % lengths.size()], 1025}) {
						Call call = {std::vector<unsigned char>(n + 1), n, 0, 0};
						for (unsigned char &byte : call.data)
							byte = static_cast<unsigned char>(random());
						plain.push_back(call);
					}
					std::vector<Call> fast = plain;
					RunCalls(noisyline::plainPath, seed, rate, plain);
					RunCalls(path, seed, rate, fast);

					for (std::size_t i = 0; i < plain.size(); i++) {
						std::string where = std::string(noisyline::PathName(path)) + " seed " +
						                    std::to_string(seed) + " rate " + std::to_string(rate) +
						                    " call " + std::to_string(i) + " length " +
						                    std::to_string(plain[i].length);
						ASSERT_EQ(fast[i].data, plain[i].data) << where;
						ASSERT_EQ(fast[i].count, plain[i].count) << where;
						ASSERT_EQ(fast[i].stateAfter, plain[i].stateAfter) << where;
					}
				}
	}
}

}  // namespace
