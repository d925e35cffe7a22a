// The AVX-512 kernel, chosen at run time on a CPU that has AVX-512F and BW
// and whose operating system saves the 512-bit state.
#include <immintrin.h>

#include <bit>
#include <cstring>

#include "generator.h"
#include "kernels.h"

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

// Eight vectors of sixteen lanes, 128 draws, in flight: lane l of vector v
// computes draw 16v + l, so each compare's 16-bit mask is already two
// bytes' flip masks, in order.
namespace {

struct LaneStart {  // each lane's step from the start, in lane order
	alignas(64) std::uint32_t multiplier[128];
	alignas(64) std::uint32_t increment[128];
};

constexpr LaneStart avx512Start = [] {
	LaneStart start{};
	for (int draw = 0; draw < 128; draw++) {
		start.multiplier[draw] = stepsAhead[draw + 1].multiplier;
		start.increment[draw] = 2u * stepsAhead[draw + 1].increment;
	}
	return start;
}();

// The flip masks of the next eight bytes from four vectors.
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline std::uint64_t
EightMasks(__m512i limit, const __m512i *lanes)
{
	__mmask32 low = _mm512_kunpackw(_mm512_cmplt_epi32_mask(lanes[1], limit),
	                                _mm512_cmplt_epi32_mask(lanes[0], limit));
	__mmask32 high = _mm512_kunpackw(_mm512_cmplt_epi32_mask(lanes[3], limit),
	                                 _mm512_cmplt_epi32_mask(lanes[2], limit));
	return _cvtmask64_u64(_mm512_kunpackd(high, low));
}

// The low `bytes` bytes of a word (none for 0 or less, all for 8 or more).
constexpr std::uint64_t FirstBytes(int bytes)
{
	return bytes <= 0 ? 0 : bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << 8 * bytes) - 1;
}

}  // namespace

[[gnu::target("avx512f,avx512bw,popcnt")]] int FlipAvx512(unsigned char *data, int length, int threshold,
                                                         std::uint32_t state)
{
	const __m512i limit = _mm512_set1_epi32(LaneLimit(threshold));
	const __m512i start = _mm512_set1_epi32(static_cast<int>(ToLane(state)));
	// Every lane moves on by the 128 draws of sixteen bytes.
	const __m512i strideMultiplier = _mm512_set1_epi32(static_cast<int>(stepsAhead[128].multiplier));
	const __m512i strideIncrement = _mm512_set1_epi32(static_cast<int>(2u * stepsAhead[128].increment));
	__m512i lanes[8];
	for (int v = 0; v < 8; v++) {
		__m512i multiplier = _mm512_load_si512(avx512Start.multiplier + 16 * v);
		__m512i increment = _mm512_load_si512(avx512Start.increment + 16 * v);
		lanes[v] = _mm512_add_epi32(_mm512_mullo_epi32(multiplier, start), increment);
	}

	int bitsChanged = 0;
	int at = 0;
	for (; at + 16 <= length; at += 16) {
		std::uint64_t low = EightMasks(limit, lanes), high = EightMasks(limit, lanes + 4);
		std::uint64_t words[2];
		std::memcpy(words, data + at, 16);
		words[0] ^= low;
		words[1] ^= high;
		std::memcpy(data + at, words, 16);
		bitsChanged += std::popcount(low) + std::popcount(high);
		for (__m512i &lane : lanes)
			lane = _mm512_add_epi32(_mm512_mullo_epi32(lane, strideMultiplier), strideIncrement);
	}
	if (at < length) {  // the last one to fifteen bytes
		int rest = length - at;
		std::uint64_t low = EightMasks(limit, lanes) & FirstBytes(rest);
		std::uint64_t high = EightMasks(limit, lanes + 4) & FirstBytes(rest - 8);
		// A masked load and store touch only the block's bytes.
		__mmask64 bytes = _cvtu64_mask64((std::uint64_t{1} << rest) - 1);
		__m128i masks = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
		__m512i words = _mm512_maskz_loadu_epi8(bytes, data + at);
		words = _mm512_xor_si512(words, _mm512_castsi128_si512(masks));
		_mm512_mask_storeu_epi8(data + at, bytes, words);
		bitsChanged += std::popcount(low) + std::popcount(high);
	}
	return bitsChanged;
}

}  // namespace noisyline
