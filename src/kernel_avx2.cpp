// The AVX2 kernel, chosen at run time on a CPU that has AVX2.
#include <immintrin.h>

#include <bit>

#include "kernels.h"
#include "split.h"

namespace noisyline {

bool Avx2Available()
{
	return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

// Eight vectors of sixteen lanes, 128 draws, in flight: lane l of vector v
// computes draw 16v + l of the step.
namespace {

constexpr int lanes = 16;
constexpr int vectors = 8;
constexpr int step = lanes * vectors;  // draws
static_assert(step <= widestStep);

// The flip masks of the four bytes that two vectors' 32 draws cover.  The
// pack works within each 128-bit half, leaving draws 0-7, 16-23, 8-15,
// 24-31; the permute puts them in order.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t
QuarterMask(const std::uint16_t *orbit, const __m256i *offset, __m256i limit)
{
	__m256i low = _mm256_add_epi16(offset[0], _mm256_loadu_si256(reinterpret_cast<const __m256i *>(orbit)));
	__m256i high =
	    _mm256_add_epi16(offset[1], _mm256_loadu_si256(reinterpret_cast<const __m256i *>(orbit + lanes)));
	__m256i flips = _mm256_packs_epi16(_mm256_cmpgt_epi16(limit, low), _mm256_cmpgt_epi16(limit, high));
	return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_permute4x64_epi64(flips, 0xD8)));
}

// The flip masks of the eight bytes that four vectors cover.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t
WordMask(const std::uint16_t *orbit, const __m256i *offset, __m256i limit)
{
	return QuarterMask(orbit, offset, limit) |
	       std::uint64_t{QuarterMask(orbit + 2 * lanes, offset + 2, limit)} << 32;
}

}  // namespace

[[gnu::target("avx2,popcnt")]] int FlipAvx2(unsigned char *data, int length, int threshold,
                                            std::uint32_t state)
{
	const __m256i limit = _mm256_set1_epi16(LaneLimit(threshold));
	const __m256i stride = _mm256_set1_epi16(static_cast<short>(lowPowers[step]));
	OrbitStart start = StartOnOrbit(state);
	const std::uint16_t *orbit = orbitLanes + start.position;
	const std::uint16_t *periodEnd = orbitLanes + lowPeriod;
	__m256i offset[vectors];
	for (int v = 0; v < vectors; v++)
		offset[v] = _mm256_mullo_epi16(
		    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lowPowers.data() + 1 + lanes * v)),
		    _mm256_set1_epi16(static_cast<short>(start.offset)));

	int bitsChanged = 0;
	int at = 0;
	for (; at + step / 8 <= length; at += step / 8) {
		for (int word = 0; word < vectors / 4; word++) {
			std::uint64_t mask = WordMask(orbit + 4 * lanes * word, offset + 4 * word, limit);
			FlipBytes(data + at + 8 * word, mask, 8);
			bitsChanged += std::popcount(mask);
		}
		for (__m256i &o : offset)
			o = _mm256_mullo_epi16(o, stride);
		orbit += step;
		if (orbit >= periodEnd) {  // the same lanes, a period of the low half back
			for (int v = 0; v < vectors; v++) {
				const std::uint16_t *here = orbit + lanes * v, *back = here - lowPeriod;
				offset[v] = _mm256_add_epi16(
				    offset[v], _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(here)),
				                                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(back))));
			}
			orbit -= lowPeriod;
		}
	}
	for (int word = 0; at < length; word++, at += 8) {  // the last one to fifteen bytes
		std::uint64_t mask = WordMask(orbit + 4 * lanes * word, offset + 4 * word, limit) & FirstBytes(length - at);
		FlipBytes(data + at, mask, length - at);
		bitsChanged += std::popcount(mask);
	}
	return bitsChanged;
}

}  // namespace noisyline
