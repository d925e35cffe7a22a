#include "flips.h"

#include <algorithm>
#include <numeric>

namespace trials {

std::uint64_t Mix64(std::uint64_t z)
{
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
	return z ^ (z >> 31);
}

std::uint64_t SplitMix64::Next()
{
	state += 0x9E3779B97F4A7C15u;
	return Mix64(state);
}

SplitMix64 FlipGenerator(std::uint64_t seed, long k)
{
	return {seed ^ Mix64(static_cast<std::uint64_t>(k))};
}

std::uint64_t Below(SplitMix64 *generator, std::uint64_t bound)
{
	// 2^64 mod bound, computed in 64 bits.
	std::uint64_t excess = (0 - bound) % bound;
	for (;;) {
		std::uint64_t x = generator->Next();
		if (excess == 0 || x < 0 - excess)
			return x % bound;
	}
}

std::vector<std::uint64_t> SampledBitmap(std::uint64_t bits, long k, std::uint64_t seed)
{
	SplitMix64 generator = FlipGenerator(seed, k);
	std::vector<std::uint64_t> chosen((bits + 63) / 64);
	for (std::uint64_t j = bits - static_cast<std::uint64_t>(k); j < bits; j++) {
		std::uint64_t t = Below(&generator, j + 1);
		// j is above every position chosen so far: it is never taken.
		std::uint64_t b = chosen[t / 64] >> (t % 64) & 1 ? j : t;
		chosen[b / 64] |= std::uint64_t{1} << (b % 64);
	}
	return chosen;
}

std::vector<std::uint64_t> SampledPositions(std::uint64_t bits, long k, std::uint64_t seed)
{
	std::vector<std::uint64_t> chosen = SampledBitmap(bits, k, seed), positions;
	positions.reserve(static_cast<std::size_t>(k));
	for (std::size_t w = 0; w < chosen.size(); w++)
		for (std::uint64_t word = chosen[w]; word; word &= word - 1)
			positions.push_back(64 * w + static_cast<std::uint64_t>(__builtin_ctzll(word)));
	return positions;
}

std::vector<std::uint64_t> RankedPositions(std::uint64_t bits, long k, std::uint64_t rank)
{
	std::vector<std::uint64_t> positions(static_cast<std::size_t>(k));
	std::uint64_t above = bits;  // the element chosen last, or bits
	for (long j = k; j >= 1; j--) {
		// The largest c below above with C(c, j) <= rank.
		std::uint64_t low = static_cast<std::uint64_t>(j - 1), high = above - 1;
		while (low < high) {
			std::uint64_t mid = low + (high - low + 1) / 2;
			if (Choose(mid, static_cast<std::uint64_t>(j), rank + 1) <= rank)
				low = mid;
			else
				high = mid - 1;
		}
		positions[static_cast<std::size_t>(j - 1)] = low;
		rank -= Choose(low, static_cast<std::uint64_t>(j));
		above = low;
	}
	return positions;
}

std::uint64_t Choose(std::uint64_t n, std::uint64_t k, std::uint64_t limit)
{
	if (k > n)
		return 0;
	k = std::min(k, n - k);
	std::uint64_t c = 1;
	for (std::uint64_t i = 0; i < k; i++) {
		// C(n, i + 1) = C(n, i) (n - i) / (i + 1), a whole number: with g the
		// common divisor of C(n, i) and i + 1, (n - i) is a multiple of
		// (i + 1) / g.  The values rise with i up to n / 2, so once past
		// limit they stay.
		std::uint64_t g = std::gcd(c, i + 1), product;
		if (__builtin_mul_overflow(c / g, (n - i) / ((i + 1) / g), &product) || product > limit)
			return limit;
		c = product;
	}
	return c;
}

void InvertBits(std::string *data, const std::vector<std::uint64_t> &positions)
{
	for (std::uint64_t b : positions)
		(*data)[b / 8] = static_cast<char>((*data)[b / 8] ^ (1 << (b % 8)));
}

void InvertBitmap(std::string *data, const std::vector<std::uint64_t> &bitmap)
{
	// By the bits set: the words of a few flips are nearly all 0.
	for (std::size_t w = 0; w < bitmap.size(); w++)
		for (std::uint64_t word = bitmap[w]; word; word &= word - 1) {
			std::uint64_t b = 64 * w + static_cast<std::uint64_t>(__builtin_ctzll(word));
			(*data)[b / 8] = static_cast<char>((*data)[b / 8] ^ (1 << (b % 8)));
		}
}

}  // namespace trials
