// libFuzzer target: the fast paths against the plain loop on whatever seed,
// rate and sequence of blocks the fuzzer makes up.  Input: 2 bytes of seed,
// 4 bytes of rate (any float, NaN and infinities too), then blocks, each a
// 2-byte length (taken modulo 1026) and as many bytes as there are left.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "differential.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t size)
{
	using noisyline::differential::Call;
	if (size < 6)
		return 0;
	unsigned seed = input[0] | input[1] << 8;
	float rate;
	std::memcpy(&rate, input + 2, 4);

	std::vector<Call> calls;
	for (std::size_t at = 6; at + 2 <= size;) {
		std::size_t length = (input[at] | input[at + 1] << 8) % 1026;
		at += 2;
		std::size_t available = length < size - at ? length : size - at;
		calls.push_back({std::vector<unsigned char>(input + at, input + at + available),
		                 static_cast<int>(available), 0, 0});
		at += available;
	}
	for (noisyline::Path path = noisyline::plainPath + 1; path < noisyline::pathCount; path++)
		if (noisyline::PathAvailable(path) &&
		    noisyline::differential::FirstDifference(path, seed, rate, calls) != -1)
			__builtin_trap();
	return 0;
}
