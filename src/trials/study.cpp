#include "study.h"

#include <cmath>

#include "injector.h"
#include "rate.h"

namespace trials {

bool MakeRate(const std::string &text, Rate *rate)
{
	float value = 0;
	if (!noisyline::ScanRate(text.c_str(), &value) || !std::isfinite(value))
		return false;
	*rate = {text, value, noisyline::ErrorThreshold(value)};
	return true;
}

}  // namespace trials
