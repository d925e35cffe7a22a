#include "study.h"

#include <cmath>

#include "flips.h"
#include "injector.h"
#include "rate.h"

namespace trials {

bool MakeRate(const std::string &text, Row *rate)
{
	float value = 0;
	if (!noisyline::ScanRate(text.c_str(), &value) || !std::isfinite(value))
		return false;
	*rate = {text, value, noisyline::ErrorThreshold(value)};
	return true;
}

Row MakeFlips(long k, std::uint64_t positions, long trials)
{
	Row row = {std::to_string(k), 0, 0};
	row.flips = k;
	std::uint64_t subsets = Choose(positions, static_cast<std::uint64_t>(k), static_cast<std::uint64_t>(trials) + 1);
	row.subsets = subsets <= static_cast<std::uint64_t>(trials) ? static_cast<long>(subsets) : 0;
	row.trials = trials;
	return row;
}

std::string RowName(const Study &study, int row)
{
	const Row &rate = study.rows[row];
	return rate.flips < 0 ? "rate " + rate.text : rate.text + " " + EventName(study.damage, rate.flips != 1);
}

std::string ExactProbability(int threshold)
{
	if (threshold <= 0)
		return "0";
	// T/2^15 = T 5^15 / 10^15.
	std::string digits = std::to_string(static_cast<long long>(threshold) * 30517578125LL);
	digits.insert(0, 15 - digits.size(), '0');
	while (digits.back() == '0')
		digits.pop_back();
	return "0." + digits;
}

}  // namespace trials
