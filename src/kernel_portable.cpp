// The portable kernel: GCC's vector extensions, four 32-bit lanes.  This is
// SSE2 on any x86-64 and NEON on ARM; where the target has no vector unit
// the compiler writes scalar code with the same result.
#include <cstring>

#include "generator.h"
#include "kernels.h"

namespace noisyline {
namespace {

typedef std::uint32_t U32x4 __attribute__((vector_size(16)));
typedef std::int32_t I32x4 __attribute__((vector_size(16)));
typedef std::uint8_t U8x4 __attribute__((vector_size(4)));

// Vector j holds bit j of four consecutive bytes, one byte per lane, so each
// byte's mask builds up in its own lane without shuffles.  Vectors go in and
// out by reference: where the CPU has no vector registers (i686 without SSE)
// passing one by value would be an ABI of the compiler's own making.
[[gnu::always_inline]] inline void ByteMasks(const U32x4 *lanes, const I32x4 &limit, U32x4 &masks)
{
	masks = U32x4{0, 0, 0, 0};
	for (int bit = 0; bit < 8; bit++) {
		I32x4 flip = reinterpret_cast<I32x4>(lanes[bit]) < limit;  // -1 or 0 per lane
		masks |= reinterpret_cast<U32x4>(flip) & (1u << bit);
	}
}

// Adds the number of bits set in each lane's byte mask to counts.
[[gnu::always_inline]] inline void CountBits(const U32x4 &masks, U32x4 &counts)
{
	U32x4 pairs = masks - ((masks >> 1) & 0x55u);
	U32x4 nibbles = (pairs & 0x33u) + ((pairs >> 2) & 0x33u);
	counts += (nibbles + (nibbles >> 4)) & 0x0Fu;
}

}  // namespace

int FlipPortable(unsigned char *data, int length, int threshold, std::uint32_t state)
{
	const std::int32_t limitBits = LaneLimit(threshold);
	const I32x4 limit = {limitBits, limitBits, limitBits, limitBits};
	const std::uint32_t start = ToLane(state);
	U32x4 lanes[8];
	for (int bit = 0; bit < 8; bit++)
		for (int lane = 0; lane < 4; lane++) {
			Step step = stepsAhead[8 * lane + bit + 1];
			lanes[bit][lane] = step.multiplier * start + 2u * step.increment;
		}
	// Every lane moves on by the 32 draws of four bytes.
	std::uint32_t strideMultiplier = stepsAhead[32].multiplier;
	std::uint32_t strideIncrement = 2u * stepsAhead[32].increment;
	// Kept out of the optimiser's sight, or it multiplies by the constant
	// with long chains of shifts and adds instead of a vector multiply.
	asm("" : "+r"(strideMultiplier));

	U32x4 counts = {0, 0, 0, 0};
	U32x4 masks;
	int at = 0;
	for (; at + 4 <= length; at += 4) {
		ByteMasks(lanes, limit, masks);
		CountBits(masks, counts);
		U8x4 bytes;
		std::memcpy(&bytes, data + at, 4);
		bytes ^= __builtin_convertvector(masks, U8x4);
		std::memcpy(data + at, &bytes, 4);
		for (U32x4 &lane : lanes)
			lane = lane * strideMultiplier + strideIncrement;
	}
	if (at < length) {  // the last one to three bytes: the other lanes' masks are cleared
		ByteMasks(lanes, limit, masks);
		for (int lane = 0; lane < 4; lane++)
			if (at + lane < length)
				data[at + lane] ^= static_cast<unsigned char>(masks[lane]);
			else
				masks[lane] = 0;
		CountBits(masks, counts);
	}
	return static_cast<int>(counts[0] + counts[1] + counts[2] + counts[3]);
}

}  // namespace noisyline
