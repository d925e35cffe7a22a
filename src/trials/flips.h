// The trials of --flips: exactly k distinct bits of the input inverted,
// chosen uniformly among all its bits.  Trial i of count k is decided by
// the seed base + i (modulo 2^64) and k alone, through SplitMix64 and
// Floyd's algorithm; where the trials are at least the k-subsets, trial i
// is instead the i-th subset in colexicographic order, so that each is
// tried once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trials {

// SplitMix64 (Steele, Lea and Flood, 2014): the state moves on by the
// golden gamma, and a draw is the new state mixed.
struct SplitMix64 {
	std::uint64_t state;
	std::uint64_t Next();
};

// The finaliser of SplitMix64, a bijection of 64-bit words.
std::uint64_t Mix64(std::uint64_t z);

// The generator of the trial with this seed and count: its state starts
// at seed XOR Mix64(k).
SplitMix64 FlipGenerator(std::uint64_t seed, long k);

// A draw uniform in 0 .. bound - 1 (bound > 0): x mod bound for the first
// x below 2^64 - (2^64 mod bound), so that no value is favoured.
std::uint64_t Below(SplitMix64 *generator, std::uint64_t bound);

// The k distinct bit positions (0 .. bits - 1) of a sampled trial, by
// Floyd's algorithm, as a bitmap of the bits (bit b is bit b mod 64 of word
// b / 64): memory of the input's size and time of k draws, for any k.
std::vector<std::uint64_t> SampledBitmap(std::uint64_t bits, long k, std::uint64_t seed);

// The same positions in ascending order.
std::vector<std::uint64_t> SampledPositions(std::uint64_t bits, long k, std::uint64_t seed);

// The rank-th k-subset of 0 .. bits - 1 in colexicographic order (rank <
// C(bits, k)), in ascending order: {0 .. k-1} first.
std::vector<std::uint64_t> RankedPositions(std::uint64_t bits, long k, std::uint64_t rank);

// C(n, k), or saturated: any value above limit is limit.
std::uint64_t Choose(std::uint64_t n, std::uint64_t k, std::uint64_t limit = UINT64_MAX);

// Inverts the bits at the positions: bit b is bit b mod 8, from the least
// significant, of byte b / 8, as noisyline draws them.
void InvertBits(std::string *data, const std::vector<std::uint64_t> &positions);

// Inverts the bits set in a bitmap of the data's bits, as SampledBitmap
// gives it.
void InvertBitmap(std::string *data, const std::vector<std::uint64_t> &bitmap);

}  // namespace trials
