/*
 * Seeds the process's one generator state and jumps it ahead by composing precomputed maps.
 */
#include "generator.h"

namespace noisyline {

std::uint32_t generatorState = 1;

namespace {

constexpr auto powersOfTwoSteps = [] {  // 2^i steps
	std::array<Step, 64> table{};
	table[0] = singleStep;
	for (std::size_t i = 1; i < table.size(); i++)
		table[i] = Then(table[i - 1], table[i - 1]);
	return table;
}();

}  // namespace

void srand(unsigned seed)
{
	generatorState = seed & seedMask;
}

std::uint32_t GeneratorState()
{
	return generatorState;
}

void SkipDraws(std::uint64_t count)
{
	generatorState = Advance(generatorState, count);
}

std::uint32_t Advance(std::uint32_t start, std::uint64_t steps)
{
	// Each set bit of steps applies one map: 5 steps apply the 1-step and the 4-step map. Powers
	// of one map commute, so their order is free.
	for (std::size_t i = 0; steps != 0; i++, steps >>= 1)
		if (steps & 1)
			start = powersOfTwoSteps[i].multiplier * start + powersOfTwoSteps[i].increment;
	return start;
}

}  // namespace noisyline
