// The fast ways of injecting: kernels that compute many draws at once, each
// lane of a vector starting a fixed number of generator steps ahead, and
// that give exactly the bytes and the count of the one-draw-per-bit loop.
#pragma once

#include <cstdint>

namespace noisyline {

// A kernel inverts each bit of data[0 .. length) whose draw, counted on
// from state, is below threshold (1 .. 32767), and returns how many it
// inverted.  The caller moves the generator on by 8 * length draws.
using Kernel = int (*)(unsigned char *data, int length, int threshold, std::uint32_t state);

// Compiler vectors of the CPU's native 16 bytes; runs everywhere.
int FlipPortable(unsigned char *data, int length, int threshold, std::uint32_t state);

// Eight-lane AVX2, compiled where the build targets x86.
bool Avx2Available();
int FlipAvx2(unsigned char *data, int length, int threshold, std::uint32_t state);

// Sixteen-lane AVX-512 (F and BW), compiled where the build targets x86;
// available when the operating system also saves the 512-bit state.
bool Avx512Available();
int FlipAvx512(unsigned char *data, int length, int threshold, std::uint32_t state);

// The lanes hold w = 2s + 2^31 instead of the state s.  Because every
// multiplier is odd, w follows the same recurrence with twice the
// increment, and a draw (bits 16 to 30 of s) is below threshold exactly
// when w, read as signed, is below LaneLimit(threshold): one compare per
// draw, no shift or mask.
constexpr std::uint32_t ToLane(std::uint32_t state)
{
	return 2u * state + 0x80000000u;
}

constexpr std::int32_t LaneLimit(int threshold)
{
	return static_cast<std::int32_t>((static_cast<std::uint32_t>(threshold) << 17) - 0x80000000u);
}

}  // namespace noisyline
