#include "injector.h"

#include <cstdint>

namespace noisyline {

static std::uint32_t state = 1;

void srand(unsigned seed)
{
	state = seed & 0xFFFFu;
}

int rand()
{
	state = state * 22695477u + 1u;
	return static_cast<int>((state >> 16) & 0x7FFFu);
}

int RandomInt(int max)
{
	if (max == 0)
		return 0;
	int i = noisyline::rand();
	return i % (max + 1);
}

int ErrorThreshold(float bitErrorRate)
{
	// Exact in double: a float times 32767 needs at most 39 bits.  Outside
	// 0 .. 1 the threshold saturates; no conversion can overflow.
	double product = static_cast<double>(bitErrorRate) * 32767.0;
	if (!(product >= 1.0))  // also NaN
		return 0;
	if (product >= 32767.0)
		return 32767;
	return static_cast<int>(product);
}

int ErrorizePacket(unsigned char *data, int length, float bitErrorRate)
{
	int threshold = ErrorThreshold(bitErrorRate);
	int bitsChanged = 0;
	unsigned char *dataptr = data;

	for (int byte = 0; byte < length; byte++, dataptr++) {
		unsigned char bit = 1;
		for (int bitcount = 0; bitcount < 8; bitcount++) {
			if (RandomInt(32767) < threshold) {
				*dataptr ^= bit;
				bitsChanged++;
			}
			bit = static_cast<unsigned char>(bit << 1);
		}
	}
	return bitsChanged;
}

}  // namespace noisyline
