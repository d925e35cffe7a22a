// Runs a sequence of ErrorizePacket calls on one path and on the plain
// loop, as the relay would make them, and tells where they part: bytes,
// count or generator state.  Shared by the kernel test and the fuzzer.
#pragma once

#include <cstdint>
#include <vector>

#include "injector.h"

namespace noisyline::differential {

struct Call {
	std::vector<unsigned char> data;  // may hold more than length: what follows must stay
	int length;
	int count;
	std::uint32_t stateAfter;
};

// Runs the calls one after another from seed.
inline void RunCalls(Path path, unsigned seed, float rate, std::vector<Call> &calls)
{
	srand(seed);
	for (Call &call : calls) {
		call.count = ErrorizePacketOn(path, call.data.data(), call.length, rate);
		call.stateAfter = GeneratorState();
	}
}

// The index of the first call in which path differs from the plain loop, or
// -1 when it gives exactly the same throughout.
inline int FirstDifference(Path path, unsigned seed, float rate, const std::vector<Call> &calls)
{
	std::vector<Call> plain = calls, fast = calls;
	RunCalls(plainPath, seed, rate, plain);
	RunCalls(path, seed, rate, fast);
	for (std::size_t i = 0; i < calls.size(); i++)
		if (fast[i].data != plain[i].data || fast[i].count != plain[i].count ||
		    fast[i].stateAfter != plain[i].stateAfter)
			return static_cast<int>(i);
	return -1;
}

}  // namespace noisyline::differential
