// Many draws at once.  The generator's k-th state ahead is a linear
// function of the current one, s -> A_k * s + C_k, so independent lanes can
// each run k steps apart and together yield exactly the draws, in order,
// that the one-at-a-time loop would.
#pragma once

#include <cstdint>

namespace noisyline {

// The generator's state after the given number of steps, in O(log steps).
std::uint32_t Advance(std::uint32_t state, std::uint64_t steps);

// Kernels: invert each bit of data[0 .. length) whose draw, counted on from
// state, is below threshold (1 .. 32767), and return how many they inverted.
// The caller advances the state by 8 * length.
int FlipPortable(unsigned char *data, int length, int threshold, std::uint32_t state);
#if defined(__x86_64__) || defined(__i386__)
#define NOISYLINE_HAVE_AVX2 1
int FlipAvx2(unsigned char *data, int length, int threshold, std::uint32_t state);
#endif

}  // namespace noisyline
