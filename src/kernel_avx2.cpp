// The AVX2 kernel, chosen at run time on a CPU that has AVX2.
#include <immintrin.h>

#include <bit>
#include <cstring>

#include "generator.h"
#include "kernels.h"

namespace noisyline {

bool Avx2Available()
{
	return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

// AVX2: eight vectors of eight lanes, 64 draws, in flight.  Four compare
// results pack (32 to 16 to 8 bits, within each 128-bit half) into one
// byte mask whose movemask holds 32 draws; the lanes are laid out so that
// this packed order is already the order of the draws.
namespace {

// Which of the 64 draws in flight lane `lane` of vector `vector` computes.
constexpr int DrawOfLane(int vector, int lane)
{
	int group = vector / 4, v = vector % 4;
	return 32 * group + (lane < 4 ? 4 * v + lane : 16 + 4 * v + lane - 4);
}

struct LaneStart {  // each lane's step from the start, in lane order
	alignas(32) std::uint32_t multiplier[64];
	alignas(32) std::uint32_t increment[64];
};

constexpr LaneStart avx2Start = [] {
	LaneStart start{};
	for (int vector = 0; vector < 8; vector++)
		for (int lane = 0; lane < 8; lane++) {
			Step step = stepsAhead[DrawOfLane(vector, lane) + 1];
			start.multiplier[8 * vector + lane] = step.multiplier;
			start.increment[8 * vector + lane] = 2u * step.increment;
		}
	return start;
}();

[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t
PackedMask(__m256i limit, const __m256i *lanes)
{
	__m256i f01 = _mm256_packs_epi32(_mm256_cmpgt_epi32(limit, lanes[0]), _mm256_cmpgt_epi32(limit, lanes[1]));
	__m256i f23 = _mm256_packs_epi32(_mm256_cmpgt_epi32(limit, lanes[2]), _mm256_cmpgt_epi32(limit, lanes[3]));
	return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(f01, f23)));
}

// The flip masks of the next eight bytes, byte k in bits 8k to 8k + 7.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t EightMasks(__m256i limit,
                                                                           const __m256i *lanes)
{
	return PackedMask(limit, lanes) | std::uint64_t{PackedMask(limit, lanes + 4)} << 32;
}

}  // namespace

[[gnu::target("avx2,popcnt")]] int FlipAvx2(unsigned char *data, int length, int threshold,
                                            std::uint32_t state)
{
	const __m256i limit = _mm256_set1_epi32(LaneLimit(threshold));
	const __m256i start = _mm256_set1_epi32(static_cast<int>(ToLane(state)));
	// Every lane moves on by the 64 draws of eight bytes.
	const __m256i strideMultiplier = _mm256_set1_epi32(static_cast<int>(stepsAhead[64].multiplier));
	const __m256i strideIncrement = _mm256_set1_epi32(static_cast<int>(2u * stepsAhead[64].increment));
	__m256i lanes[8];
	for (int v = 0; v < 8; v++) {
		__m256i multiplier = _mm256_load_si256(reinterpret_cast<const __m256i *>(avx2Start.multiplier + 8 * v));
		__m256i increment = _mm256_load_si256(reinterpret_cast<const __m256i *>(avx2Start.increment + 8 * v));
		lanes[v] = _mm256_add_epi32(_mm256_mullo_epi32(multiplier, start), increment);
	}

	int bitsChanged = 0;
	int at = 0;
	for (; at + 8 <= length; at += 8) {
		std::uint64_t mask = EightMasks(limit, lanes);
		std::uint64_t word;
		std::memcpy(&word, data + at, 8);
		word ^= mask;
		std::memcpy(data + at, &word, 8);
		bitsChanged += std::popcount(mask);
		for (__m256i &lane : lanes)
			lane = _mm256_add_epi32(_mm256_mullo_epi32(lane, strideMultiplier), strideIncrement);
	}
	if (at < length) {  // the last one to seven bytes
		int rest = length - at;
		std::uint64_t mask = EightMasks(limit, lanes) & ((std::uint64_t{1} << 8 * rest) - 1);
		std::uint64_t word = 0;
		std::memcpy(&word, data + at, rest);
		word ^= mask;
		std::memcpy(data + at, &word, rest);
		bitsChanged += std::popcount(mask);
	}
	return bitsChanged;
}

}  // namespace noisyline
