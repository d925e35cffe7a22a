// The generator in halves, as the fast kernels run it.  With the state
// s = H * 2^16 + L and the multiplier 22695477 = A1 * 2^16 + A0:
//
//   L' = A0 * L + 1 (mod 2^16), a generator of period 65,536 on its own;
//   H' = A0 * H + f(L) (mod 2^16), f(L) = A1 * L + ((A0 * L + 1) >> 16);
//
// and a draw is H' & 0x7FFF.  So two states with the same low half stay
// together in the low half, and their high halves differ by a factor of
// A0 each step: n steps on from s, the high half is that of the walk from
// state 0 at the same low half, plus A0^n times the difference at the
// start.  The walk is a table (orbitLanes), found by the low half
// (orbitPosition): a kernel's lanes, consecutive draws, read consecutive
// entries, and each lane step costs a 16-bit multiply, an add and a
// compare.
#pragma once

#include <array>
#include <cstdint>

#include "generator.h"

namespace noisyline {

constexpr std::uint16_t lowMultiplier = 0x4E35;   // A0
constexpr std::uint16_t highMultiplier = 0x015A;  // A1
static_assert((std::uint32_t{highMultiplier} << 16 | lowMultiplier) == generatorMultiplier);

constexpr int lowPeriod = 65536;
// The walk goes on past one period of the low half, so that the widest
// kernel's lanes (256 draws) can read a step and the next beyond it.
constexpr int orbitPadding = 512;
constexpr int orbitSize = lowPeriod + orbitPadding;
constexpr int widestStep = orbitPadding / 2;  // draws, all of a kernel's lanes

// orbitLanes[q]: the high half H of the state q steps on from state 0, as
// a lane holds it: w = 2H + 0x8000 (mod 2^16).  A draw is below threshold
// exactly when w, read as signed, is below LaneLimit(threshold).  w follows
// the high half's recurrence with 2 f(L) for f(L): A0 is odd, so
// A0 * 0x8000 = 0x8000 (mod 2^16).
// orbitPosition[L]: the q below 65,536 at which that walk's low half is L.
// Both are made at build time (cmake/orbit.cmake).
extern const std::uint16_t orbitLanes[orbitSize];
extern const std::uint16_t orbitPosition[lowPeriod];

constexpr std::int16_t LaneLimit(int threshold)  // threshold 1 .. 32767
{
	return static_cast<std::int16_t>(2 * threshold - 0x8000);
}

// lowPowers[n] = A0^n (mod 2^16): the factor by which the difference from
// the walk grows in n steps.
alignas(64) inline constexpr auto lowPowers = [] {
	std::array<std::uint16_t, widestStep + 1> powers{};
	powers[0] = 1;
	for (std::size_t n = 1; n < powers.size(); n++)
		powers[n] = static_cast<std::uint16_t>(powers[n - 1] * lowMultiplier);
	return powers;
}();

// Where a block's draws begin on the walk: draw d (from 0) of a kernel
// call made in state s has the lane orbitLanes[position + d] +
// lowPowers[d + 1] * offset (mod 2^16).
struct OrbitStart {
	int position;          // 1 .. 65536
	std::uint16_t offset;  // 2 (H - the walk's H) at the call's state
};

inline OrbitStart StartOnOrbit(std::uint32_t state)
{
	int position = orbitPosition[state & 0xFFFFu];
	std::uint16_t lane = static_cast<std::uint16_t>((state >> 16) * 2u + 0x8000u);
	return {position + 1, static_cast<std::uint16_t>(lane - orbitLanes[position])};
}

}  // namespace noisyline
