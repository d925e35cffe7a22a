// The generator every draw comes from: this program's own linear
// congruential one, s -> s * 22695477 + 1 (mod 2^32), the draw being bits 16
// to 30 of the new s.  It lives in this namespace so that no call can reach
// the C library's rand, whose sequence differs.  One state for the process;
// it is 1 until seeded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace noisyline {

constexpr std::uint32_t generatorMultiplier = 22695477u;
constexpr std::uint32_t generatorIncrement = 1u;
constexpr int drawShift = 16;       // a draw is the state's bits 16 to 30
constexpr int largestDraw = 32767;  // 15 bits
constexpr std::uint32_t seedMask = 0xFFFFu;  // a seed is 16 bits

// The state, defined in generator.cpp.  Only the functions below touch it;
// rand and RandomInt are inline because the plain loop draws once per bit.
extern std::uint32_t generatorState;

void srand(unsigned seed);  // state = the low 16 bits of seed

// Advances the state; returns 0 .. largestDraw.
inline int rand()
{
	generatorState = generatorState * generatorMultiplier + generatorIncrement;
	return static_cast<int>((generatorState >> drawShift) & static_cast<std::uint32_t>(largestDraw));
}

// 0 .. max (max from 0 to largestDraw); max 0 draws nothing.
inline int RandomInt(int max)
{
	if (max == 0)
		return 0;
	int i = noisyline::rand();
	return i % (max + 1);
}

std::uint32_t GeneratorState();
void SkipDraws(std::uint64_t count);  // advances the state as count draws would

// Jumping ahead: k steps of the generator are again a linear map,
// s -> multiplier * s + increment, and composing maps gives longer jumps.
struct Step {
	std::uint32_t multiplier;
	std::uint32_t increment;
};

constexpr Step singleStep = {generatorMultiplier, generatorIncrement};

constexpr Step Then(Step first, Step second)
{
	return {second.multiplier * first.multiplier, second.multiplier * first.increment + second.increment};
}

// The state after the given number of steps, in O(log steps).
std::uint32_t Advance(std::uint32_t state, std::uint64_t steps);

}  // namespace noisyline
