// libFuzzer target: the fast paths against the plain loop on whatever seed,
// rate and sequence of blocks the fuzzer makes up.  Input: 2 bytes of seed,
// 4 bytes of rate (any float, NaN and infinities too), then blocks, each a
// 2-byte length (taken modulo 1026) and as many bytes as there are left.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "injector.h"

namespace {

struct Block {
	std::vector<unsigned char> data;
	int count;
	std::uint32_t stateAfter;
};

void Run(noisyline::Path path, unsigned seed, float rate, std::vector<Block> &blocks)
{
	noisyline::srand(seed);
	for (Block &block : blocks) {
		block.count = noisyline::ErrorizePacketOn(path, block.data.data(),
		                                          static_cast<int>(block.data.size()), rate);
		block.stateAfter = noisyline::GeneratorState();
	}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t size)
{
	if (size < 6)
		return 0;
	unsigned seed = input[0] | input[1] << 8;
	float rate;
	std::memcpy(&rate, input + 2, 4);

	std::vector<Block> plain;
	for (std::size_t at = 6; at + 2 <= size;) {
		std::size_t length = (input[at] | input[at + 1] << 8) % 1026;
		at += 2;
		std::size_t available = length < size - at ? length : size - at;
		plain.push_back({std::vector<unsigned char>(input + at, input + at + available), 0, 0});
		at += available;
	}
	std::vector<Block> reference = plain;
	Run(noisyline::plainPath, seed, rate, reference);

	for (noisyline::Path path : {noisyline::portablePath, noisyline::avx2Path}) {
		if (!noisyline::PathAvailable(path))
			continue;
		std::vector<Block> fast = plain;
		Run(path, seed, rate, fast);
		for (std::size_t i = 0; i < fast.size(); i++)
			if (fast[i].data != reference[i].data || fast[i].count != reference[i].count ||
			    fast[i].stateAfter != reference[i].stateAfter)
				__builtin_trap();
	}
	return 0;
}
