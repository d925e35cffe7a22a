#include "seed.h"

#include "generator.h"

namespace noisyline {

bool ScanSeed(const char *text, unsigned *seed)
{
	if (*text == '\0')
		return false;
	unsigned value = 0;
	for (const char *p = text; *p; p++) {
		if (*p < '0' || *p > '9')
			return false;
		// (10a + d) mod m only needs a mod m: no number is too long.
		value = (value * 10 + static_cast<unsigned>(*p - '0')) & seedMask;
	}
	*seed = value;
	return true;
}

}  // namespace noisyline
