// The AVX-512 kernel, chosen at run time on a CPU that has AVX-512F and BW
// and whose operating system saves the 512-bit state.
#include <immintrin.h>

#include <bit>

#include "kernels.h"
#include "split.h"

namespace noisyline {

// The compiler's run-time checks read CPUID once at start, and count
// AVX-512 as there only when the operating system saves the opmask and ZMM
// registers (XCR0): asking CPUID again here would cost more than the rest
// of a start on empty input.
bool Avx512Available()
{
	return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
	       __builtin_cpu_supports("popcnt");
}

// Eight vectors of 32 lanes, 256 draws, in flight: lane l of vector v
// computes draw 32v + l of the step, so two compares' masks make the flip
// masks of eight bytes, in order.
namespace {

constexpr int lanes = 32;
constexpr int vectors = 8;
constexpr int step = lanes * vectors;  // draws
static_assert(step <= widestStep);

// The flip masks of the eight bytes that two vectors' 64 draws cover.
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline std::uint64_t
WordMask(const std::uint16_t *orbit, const __m512i *offset, __m512i limit)
{
	__m512i low = _mm512_add_epi16(offset[0], _mm512_loadu_si512(orbit));
	__m512i high = _mm512_add_epi16(offset[1], _mm512_loadu_si512(orbit + lanes));
	return _cvtmask64_u64(
	    _mm512_kunpackd(_mm512_cmplt_epi16_mask(high, limit), _mm512_cmplt_epi16_mask(low, limit)));
}

}  // namespace

[[gnu::target("avx512f,avx512bw,popcnt")]] int FlipAvx512(unsigned char *data, int length, int threshold,
                                                         std::uint32_t state)
{
	const __m512i limit = _mm512_set1_epi16(LaneLimit(threshold));
	const __m512i stride = _mm512_set1_epi16(static_cast<short>(lowPowers[step]));
	OrbitStart start = StartOnOrbit(state);
	const std::uint16_t *orbit = orbitLanes + start.position;
	const std::uint16_t *periodEnd = orbitLanes + lowPeriod;
	__m512i offset[vectors];
	for (int v = 0; v < vectors; v++)
		offset[v] = _mm512_mullo_epi16(_mm512_loadu_si512(lowPowers.data() + 1 + lanes * v),
		                               _mm512_set1_epi16(static_cast<short>(start.offset)));

	int bitsChanged = 0;
	int at = 0;
	for (; at + step / 8 <= length; at += step / 8) {
		for (int word = 0; word < vectors / 2; word++) {
			std::uint64_t mask = WordMask(orbit + 2 * lanes * word, offset + 2 * word, limit);
			FlipBytes(data + at + 8 * word, mask, 8);
			bitsChanged += std::popcount(mask);
		}
		for (__m512i &o : offset)
			o = _mm512_mullo_epi16(o, stride);
		orbit += step;
		if (orbit >= periodEnd) {  // the same lanes, a period of the low half back
			for (int v = 0; v < vectors; v++)
				offset[v] = _mm512_add_epi16(offset[v],
				                             _mm512_sub_epi16(_mm512_loadu_si512(orbit + lanes * v),
				                                              _mm512_loadu_si512(orbit - lowPeriod + lanes * v)));
			orbit -= lowPeriod;
		}
	}
	for (int word = 0; at < length; word++, at += 8) {  // the last one to 31 bytes
		std::uint64_t mask = WordMask(orbit + 2 * lanes * word, offset + 2 * word, limit) & FirstBytes(length - at);
		FlipBytes(data + at, mask, length - at);
		bitsChanged += std::popcount(mask);
	}
	return bitsChanged;
}

}  // namespace noisyline
