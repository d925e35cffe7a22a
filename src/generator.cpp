#include "generator.h"

namespace noisyline {
namespace {

std::uint32_t state = 1;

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
	state = seed & seedMask;
}

int rand()
{
	state = state * generatorMultiplier + generatorIncrement;
	return static_cast<int>((state >> drawShift) & static_cast<std::uint32_t>(largestDraw));
}

int RandomInt(int max)
{
	if (max == 0)
		return 0;
	int i = noisyline::rand();
	return i % (max + 1);
}

std::uint32_t GeneratorState()
{
	return state;
}

void SkipDraws(std::uint64_t count)
{
	state = Advance(state, count);
}

std::uint32_t Advance(std::uint32_t start, std::uint64_t steps)
{
	for (std::size_t i = 0; steps != 0; i++, steps >>= 1)
		if (steps & 1)
			start = powersOfTwoSteps[i].multiplier * start + powersOfTwoSteps[i].increment;
	return start;
}

}  // namespace noisyline
