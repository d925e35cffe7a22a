// The portable kernel: GCC's vector extensions, eight 16-bit lanes.  This
// is NEON on ARM and SSE2 on x86; where the target has no vector unit the
// compiler writes scalar code with the same result.
#include <cstring>

#include "kernels.h"
#include "split.h"

namespace noisyline {
namespace {

typedef std::uint16_t U16x8 __attribute__((vector_size(16)));
typedef std::int16_t I16x8 __attribute__((vector_size(16)));
typedef std::uint32_t U32x4 __attribute__((vector_size(16)));
typedef std::uint64_t U64x2 __attribute__((vector_size(16)));

// Eight vectors of eight lanes, 64 draws, in flight: lane l of vector v
// computes draw 8v + l of the step, bit l of byte v.
constexpr int lanes = 8;
constexpr int vectors = 8;
constexpr int step = lanes * vectors;  // draws
static_assert(step <= widestStep);

// Vectors go in and out by reference: where the CPU has no vector
// registers (i686 without SSE) passing one by value would be an ABI of the
// compiler's own making.
[[gnu::always_inline]] inline void Load(const std::uint16_t *at, U16x8 &vector)
{
	std::memcpy(&vector, at, sizeof vector);
}

// The flip masks of the eight bytes of a step, byte k in bits 8k to 8k + 7.
// Each pair of bytes' flips is one vector of disjoint bits, and the lanes
// of each are ORed together by shifts within wider lanes, which every
// vector unit has and which leave the result alike in either byte order.
[[gnu::always_inline]] inline void WordMask(const std::uint16_t *orbit, const U16x8 *offset,
                                            const I16x8 &limit, std::uint64_t &mask)
{
	const U16x8 lowBits = {1, 2, 4, 8, 16, 32, 64, 128};
	const U16x8 highBits = lowBits << 8;
	U32x4 pairs[4];
	for (int pair = 0; pair < 4; pair++) {
		U16x8 low, high;
		Load(orbit + 2 * lanes * pair, low);
		Load(orbit + 2 * lanes * pair + lanes, high);
		low += offset[2 * pair];
		high += offset[2 * pair + 1];
		U16x8 bits = (reinterpret_cast<U16x8>(reinterpret_cast<I16x8>(low) < limit) & lowBits) |
		             (reinterpret_cast<U16x8>(reinterpret_cast<I16x8>(high) < limit) & highBits);
		pairs[pair] = reinterpret_cast<U32x4>(bits);
	}
	// Lanes 2i and 2i + 1 of pair 0 into the low half of 32-bit lane i, of
	// pair 1 into its high half; then the same with halves of 64 bits.
	U32x4 first = ((pairs[0] | pairs[0] >> 16) & 0xFFFFu) | ((pairs[1] | pairs[1] << 16) & 0xFFFF0000u);
	U32x4 second = ((pairs[2] | pairs[2] >> 16) & 0xFFFFu) | ((pairs[3] | pairs[3] << 16) & 0xFFFF0000u);
	U64x2 low = reinterpret_cast<U64x2>(first), high = reinterpret_cast<U64x2>(second);
	U64x2 halves = ((low | low >> 32) & 0xFFFFFFFFu) | ((high | high << 32) & 0xFFFFFFFF00000000u);
	mask = halves[0] | halves[1];
}

}  // namespace

int FlipPortable(unsigned char *data, int length, int threshold, std::uint32_t state)
{
	const std::int16_t limitBits = LaneLimit(threshold);
	const I16x8 limit = {limitBits, limitBits, limitBits, limitBits, limitBits, limitBits, limitBits, limitBits};
	const std::uint16_t stride = lowPowers[step];
	OrbitStart start = StartOnOrbit(state);
	const std::uint16_t *orbit = orbitLanes + start.position;
	const std::uint16_t *periodEnd = orbitLanes + lowPeriod;
	U16x8 offset[vectors];
	for (int v = 0; v < vectors; v++) {
		Load(lowPowers.data() + 1 + lanes * v, offset[v]);
		offset[v] *= start.offset;
	}

	int bitsChanged = 0;
	int at = 0;
	std::uint64_t mask;
	for (; at + 8 <= length; at += 8) {
		WordMask(orbit, offset, limit, mask);
		FlipBytes(data + at, mask, 8);
		bitsChanged += CountBits(mask);
		for (U16x8 &o : offset)
			o *= stride;
		orbit += step;
		if (orbit >= periodEnd) {  // the same lanes, a period of the low half back
			for (int v = 0; v < vectors; v++) {
				U16x8 here, back;
				Load(orbit + lanes * v, here);
				Load(orbit - lowPeriod + lanes * v, back);
				offset[v] += here - back;
			}
			orbit -= lowPeriod;
		}
	}
	if (at < length) {  // the last one to seven bytes
		WordMask(orbit, offset, limit, mask);
		mask &= FirstBytes(length - at);
		FlipBytes(data + at, mask, length - at);
		bitsChanged += CountBits(mask);
	}
	return bitsChanged;
}

}  // namespace noisyline
