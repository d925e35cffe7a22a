#include "injector.h"

#include "lanes.h"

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

std::uint32_t GeneratorState()
{
	return state;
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

// The definition: one draw per bit, bytes in order, bits from the least
// significant.
static int ErrorizePlain(unsigned char *data, int length, int threshold)
{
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

bool PathAvailable(Path path)
{
	switch (path) {
	case plainPath:
	case portablePath:
		return true;
	case avx2Path:
#ifdef NOISYLINE_HAVE_AVX2
		return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
		return false;
#endif
	}
	return false;
}

const char *PathName(Path path)
{
	switch (path) {
	case plainPath:
		return "plain";
	case portablePath:
		return "portable";
	case avx2Path:
		return "avx2";
	}
	return "?";
}

Path FastestPath()
{
#if defined(NOISYLINE_PLAIN_ONLY)
	return plainPath;
#else
	return PathAvailable(avx2Path) ? avx2Path : portablePath;
#endif
}

int ErrorizePacketOn(Path path, unsigned char *data, int length, float bitErrorRate)
{
	int threshold = ErrorThreshold(bitErrorRate);
	if (length <= 0)
		return 0;
	if (path == plainPath)
		return ErrorizePlain(data, length, threshold);
	int bitsChanged = 0;
	if (threshold > 0) {  // at 0 nothing is inverted, but the draws are still spent
#ifdef NOISYLINE_HAVE_AVX2
		if (path == avx2Path)
			bitsChanged = FlipAvx2(data, length, threshold, state);
		else
#endif
			bitsChanged = FlipPortable(data, length, threshold, state);
	}
	state = Advance(state, 8ull * static_cast<unsigned>(length));
	return bitsChanged;
}

int ErrorizePacket(unsigned char *data, int length, float bitErrorRate)
{
	return ErrorizePacketOn(FastestPath(), data, length, bitErrorRate);
}

}  // namespace noisyline
