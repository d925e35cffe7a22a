#include "lanes.h"

#include <array>
#include <bit>
#include <cstring>

#ifdef NOISYLINE_HAVE_AVX2
#include <immintrin.h>
#endif

namespace noisyline {
namespace {

struct Step {  // s -> a * s + c (mod 2^32)
	std::uint32_t a;
	std::uint32_t c;
};

constexpr Step one = {22695477u, 1u};

constexpr Step Then(Step first, Step second)
{
	return {second.a * first.a, second.a * first.c + second.c};
}

constexpr auto powers = [] {  // 2^i steps
	std::array<Step, 64> table{};
	table[0] = one;
	for (std::size_t i = 1; i < table.size(); i++)
		table[i] = Then(table[i - 1], table[i - 1]);
	return table;
}();

constexpr auto ahead = [] {  // k steps, k from 0 to 64
	std::array<Step, 65> table{};
	table[0] = {1u, 0u};
	for (std::size_t k = 1; k < table.size(); k++)
		table[k] = Then(table[k - 1], one);
	return table;
}();

// The lanes hold w = 2s + 2^31 instead of s.  Because every A_k is odd,
// w follows the same recurrence with 2C_k for C_k, and a draw (bits 16 to
// 30 of s) is below threshold exactly when w, read as signed, is below
// Limit(threshold): one compare per draw, no shift or mask.
constexpr std::uint32_t ToLane(std::uint32_t s) { return 2u * s + 0x80000000u; }

constexpr std::int32_t Limit(int threshold)
{
	return static_cast<std::int32_t>((static_cast<std::uint32_t>(threshold) << 17) - 0x80000000u);
}

}  // namespace

std::uint32_t Advance(std::uint32_t state, std::uint64_t steps)
{
	for (std::size_t i = 0; steps != 0; i++, steps >>= 1)
		if (steps & 1)
			state = powers[i].a * state + powers[i].c;
	return state;
}

// Portable: compiler vectors of the CPU's native 16 bytes, SSE2 on any
// x86-64 and NEON on ARM.  Vector j holds bit j of four consecutive bytes,
// one byte per lane, so each byte's mask builds up in its own lane without
// shuffles.
namespace {

typedef std::uint32_t U32x4 __attribute__((vector_size(16)));
typedef std::int32_t I32x4 __attribute__((vector_size(16)));
typedef std::uint8_t U8x4 __attribute__((vector_size(4)));

// Vectors go in and out by reference: where the CPU has no vector
// registers (i686 without SSE), passing one by value would be an ABI of
// the compiler's own making.
[[gnu::always_inline]] inline void ByteMasks(const U32x4 *lanes, const I32x4 &limit, U32x4 &mask,
                                             I32x4 &flips)
{
	mask = U32x4{0, 0, 0, 0};
	for (int bit = 0; bit < 8; bit++) {
		I32x4 flip = reinterpret_cast<I32x4>(lanes[bit]) < limit;  // -1 or 0 per lane
		mask |= reinterpret_cast<U32x4>(flip) & (1u << bit);
		flips -= flip;
	}
}

}  // namespace

int FlipPortable(unsigned char *data, int length, int threshold, std::uint32_t state)
{
	const std::int32_t l = Limit(threshold);
	const I32x4 limit = {l, l, l, l};
	const std::uint32_t w = ToLane(state);
	U32x4 lanes[8];
	for (int bit = 0; bit < 8; bit++)
		for (int lane = 0; lane < 4; lane++) {
			Step step = ahead[8 * lane + bit + 1];
			lanes[bit][lane] = step.a * w + 2u * step.c;
		}
	std::uint32_t a = ahead[32].a, c = 2u * ahead[32].c;
	// Kept out of the optimiser's sight, or it multiplies by the constant
	// with long chains of shifts and adds instead of a vector multiply.
	asm("" : "+r"(a));

	I32x4 flips = {0, 0, 0, 0};
	int at = 0;
	for (; at + 4 <= length; at += 4) {
		U32x4 mask;
		ByteMasks(lanes, limit, mask, flips);
		U8x4 bytes;
		std::memcpy(&bytes, data + at, 4);
		bytes ^= __builtin_convertvector(mask, U8x4);
		std::memcpy(data + at, &bytes, 4);
		for (U32x4 &lane : lanes)
			lane = lane * a + c;
	}
	int bitsChanged = flips[0] + flips[1] + flips[2] + flips[3];
	if (at < length) {  // the last one to three bytes, counted one by one
		U32x4 mask;
		ByteMasks(lanes, limit, mask, flips);  // flips counts all four; not used
		for (int lane = 0; at + lane < length; lane++) {
			data[at + lane] ^= static_cast<unsigned char>(mask[lane]);
			bitsChanged += std::popcount(mask[lane]);
		}
	}
	return bitsChanged;
}

#ifdef NOISYLINE_HAVE_AVX2
// AVX2: eight vectors of eight lanes, 64 draws, in flight.  Four compare
// results pack (32 to 16 to 8 bits, within each 128-bit half) into one
// byte mask whose movemask holds 32 draws; the lanes are laid out so that
// this packed order is already the order of the draws.
namespace {

constexpr int PackedDraw(int vector, int lane)
{
	int group = vector / 4, v = vector % 4;
	return 32 * group + (lane < 4 ? 4 * v + lane : 16 + 4 * v + lane - 4);
}

struct LaneStart {
	alignas(32) std::uint32_t a[64];
	alignas(32) std::uint32_t c[64];
};

constexpr LaneStart avx2Start = [] {
	LaneStart start{};
	for (int vector = 0; vector < 8; vector++)
		for (int lane = 0; lane < 8; lane++) {
			Step step = ahead[PackedDraw(vector, lane) + 1];
			start.a[8 * vector + lane] = step.a;
			start.c[8 * vector + lane] = 2u * step.c;
		}
	return start;
}();

[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t
PackedMask(__m256i limit, const __m256i *w)
{
	__m256i f01 = _mm256_packs_epi32(_mm256_cmpgt_epi32(limit, w[0]), _mm256_cmpgt_epi32(limit, w[1]));
	__m256i f23 = _mm256_packs_epi32(_mm256_cmpgt_epi32(limit, w[2]), _mm256_cmpgt_epi32(limit, w[3]));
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
	const __m256i limit = _mm256_set1_epi32(Limit(threshold));
	const __m256i w = _mm256_set1_epi32(static_cast<int>(ToLane(state)));
	const __m256i a = _mm256_set1_epi32(static_cast<int>(ahead[64].a));
	const __m256i c = _mm256_set1_epi32(static_cast<int>(2u * ahead[64].c));
	__m256i lanes[8];
	for (int v = 0; v < 8; v++) {
		__m256i va = _mm256_load_si256(reinterpret_cast<const __m256i *>(avx2Start.a + 8 * v));
		__m256i vc = _mm256_load_si256(reinterpret_cast<const __m256i *>(avx2Start.c + 8 * v));
		lanes[v] = _mm256_add_epi32(_mm256_mullo_epi32(va, w), vc);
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
			lane = _mm256_add_epi32(_mm256_mullo_epi32(lane, a), c);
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
#endif

}  // namespace noisyline
