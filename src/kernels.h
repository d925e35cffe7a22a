// The fast ways of injecting: kernels that compute many draws at once, each
// lane of a vector a draw of its own, and that give exactly the bytes and
// the count of the one-draw-per-bit loop.  All of them run the generator
// in halves (split.h).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace noisyline {

// A kernel inverts each bit of data[0 .. length) whose draw, counted on
// from state, is below threshold (1 .. 32767), and returns how many it
// inverted.  The caller moves the generator on by 8 * length draws.
using Kernel = int (*)(unsigned char *data, int length, int threshold, std::uint32_t state);

// Compiler vectors of eight 16-bit lanes; runs everywhere.
int FlipPortable(unsigned char *data, int length, int threshold, std::uint32_t state);

// The x86 kernels, compiled where the build targets x86; the CPU decides
// at run time.  SSE2 (eight vectors of eight lanes) runs on every x86-64.
bool Sse2Available();
int FlipSse2(unsigned char *data, int length, int threshold, std::uint32_t state);
// AVX2: eight vectors of sixteen lanes.
bool Avx2Available();
int FlipAvx2(unsigned char *data, int length, int threshold, std::uint32_t state);
// AVX-512 (F and BW): eight vectors of 32 lanes; available when the
// operating system also saves the 512-bit state.
bool Avx512Available();
int FlipAvx512(unsigned char *data, int length, int threshold, std::uint32_t state);

// The low `bytes` bytes of a word (all of them for 8 or more).
constexpr std::uint64_t FirstBytes(int bytes)
{
	return bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << 8 * bytes) - 1;
}

// The bits set in a word.  Where the build's instruction set has no POPCNT
// (x86 short of it), by shifts and adds rather than a call into libgcc.
inline int CountBits(std::uint64_t word)
{
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__POPCNT__)
	word -= word >> 1 & 0x5555555555555555u;
	word = (word & 0x3333333333333333u) + (word >> 2 & 0x3333333333333333u);
	word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
	return static_cast<int>(word * 0x0101010101010101u >> 56);
#else
	return std::popcount(word);
#endif
}

// XORs eight bytes' flip masks, byte k in bits 8k to 8k + 7 of mask, into
// data[0 .. bytes), bytes 1 .. 8, whatever the CPU's byte order; touches
// no byte beyond.
inline void FlipBytes(unsigned char *data, std::uint64_t mask, int bytes)
{
	if constexpr (std::endian::native == std::endian::big)
		mask = __builtin_bswap64(mask);
	if (bytes >= 8) {
		std::uint64_t word;
		std::memcpy(&word, data, 8);
		word ^= mask;
		std::memcpy(data, &word, 8);
		return;
	}
	unsigned char masks[8];
	std::memcpy(masks, &mask, 8);
	for (int k = 0; k < bytes; k++)
		data[k] ^= masks[k];
}

}  // namespace noisyline
