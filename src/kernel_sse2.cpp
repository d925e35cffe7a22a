// The SSE2 kernel: the x86 path of a CPU without AVX2.  SSE2 is there on
// every x86-64; an i686 may lack it.  Not every such CPU has POPCNT:
// CountBits counts with shifts and adds.
#include <emmintrin.h>

#include "kernels.h"
#include "split.h"

namespace noisyline {

bool Sse2Available()
{
	return __builtin_cpu_supports("sse2");
}

// Eight vectors of eight lanes, 64 draws, in flight: lane l of vector v
// computes draw 8v + l of the step.
namespace {

constexpr int lanes = 8;
constexpr int vectors = 8;
constexpr int step = lanes * vectors;  // draws
static_assert(step <= widestStep);

[[gnu::target("sse2"), gnu::always_inline]] inline __m128i Load(const std::uint16_t *at)
{
	return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

// The flip masks of the two bytes that two vectors' sixteen draws cover.
// A lane's draw flips its bit when the lane less the limit is negative:
// the saturating subtract and pack keep that sign, which the movemask reads.
[[gnu::target("sse2"), gnu::always_inline]] inline unsigned
PairMask(const std::uint16_t *orbit, const __m128i *offset, __m128i limit)
{
	__m128i low = _mm_subs_epi16(_mm_add_epi16(offset[0], Load(orbit)), limit);
	__m128i high = _mm_subs_epi16(_mm_add_epi16(offset[1], Load(orbit + lanes)), limit);
	return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}

// The flip masks of the eight bytes of a step.
[[gnu::target("sse2"), gnu::always_inline]] inline std::uint64_t
WordMask(const std::uint16_t *orbit, const __m128i *offset, __m128i limit)
{
	std::uint64_t mask = 0;
	for (int pair = 0; pair < 4; pair++)
		mask |= std::uint64_t{PairMask(orbit + 2 * lanes * pair, offset + 2 * pair, limit)} << 16 * pair;
	return mask;
}

}  // namespace

[[gnu::target("sse2")]] int FlipSse2(unsigned char *data, int length, int threshold, std::uint32_t state)
{
	const __m128i limit = _mm_set1_epi16(LaneLimit(threshold));
	const __m128i stride = _mm_set1_epi16(static_cast<short>(lowPowers[step]));
	OrbitStart start = StartOnOrbit(state);
	const std::uint16_t *orbit = orbitLanes + start.position;
	const std::uint16_t *periodEnd = orbitLanes + lowPeriod;
	__m128i offset[vectors];
	for (int v = 0; v < vectors; v++)
		offset[v] = _mm_mullo_epi16(Load(lowPowers.data() + 1 + lanes * v),
		                            _mm_set1_epi16(static_cast<short>(start.offset)));

	int bitsChanged = 0;
	int at = 0;
	for (; at + 8 <= length; at += 8) {
		std::uint64_t mask = WordMask(orbit, offset, limit);
		FlipBytes(data + at, mask, 8);
		bitsChanged += CountBits(mask);
		for (__m128i &o : offset)
			o = _mm_mullo_epi16(o, stride);
		orbit += step;
		if (orbit >= periodEnd) {  // the same lanes, a period of the low half back
			for (int v = 0; v < vectors; v++)
				offset[v] = _mm_add_epi16(offset[v],
				                          _mm_sub_epi16(Load(orbit + lanes * v), Load(orbit - lowPeriod + lanes * v)));
			orbit -= lowPeriod;
		}
	}
	if (at < length) {  // the last one to seven bytes
		std::uint64_t mask = WordMask(orbit, offset, limit) & FirstBytes(length - at);
		FlipBytes(data + at, mask, length - at);
		bitsChanged += CountBits(mask);
	}
	return bitsChanged;
}

}  // namespace noisyline
