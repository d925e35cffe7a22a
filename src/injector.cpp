/*
 * Inverts the bits of a block that the generator's draws select, by one of several interchangeable
 * paths. A path is an index into a table, and ErrorizePacket takes the chosen one. The plain loop
 * advances the shared generator itself, while a kernel only receives its state, so
 * ErrorizePacketOn moves the generator on afterwards.
 */
#include "injector.h"

#include <cstring>

namespace noisyline {
namespace {

bool Always()
{
	return true;
}

}  // namespace

// Order matters: FastestPath takes the last available entry, and plainPath is index 0.
const InjectionPath paths[] = {
    {"plain", Always, nullptr, 1},
    {"portable", Always, FlipPortable, 8},
#ifdef NOISYLINE_X86_KERNELS
    {"sse2", Sse2Available, FlipSse2, 8},
    {"avx2", Avx2Available, FlipAvx2, 16},
    {"avx512", Avx512Available, FlipAvx512, 32},
#endif
};

const int pathCount = sizeof paths / sizeof paths[0];

int ErrorThreshold(float bitErrorRate)
{
	// Exact in double: a float times 32767 needs at most 39 bits.  Outside
	// 0 .. 1 the threshold saturates; no conversion can overflow.
	double product = static_cast<double>(bitErrorRate) * 32767.0;
	if (!(product >= 1.0))  // also NaN
		return 0;
	if (product >= 32767.0)
		return 32767;
	// Truncates: rate 0.001 gives about 32.767, so the threshold is 32.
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
			// With largestDraw as the maximum the remainder is taken by 32768, which leaves a draw
			// unchanged.
			if (RandomInt(largestDraw) < threshold) {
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
	return path >= 0 && path < pathCount && paths[path].available();
}

const char *PathName(Path path)
{
	return path >= 0 && path < pathCount ? paths[path].name : "?";
}

Path PathNamed(const char *name)
{
	for (Path path = 0; path < pathCount; path++)
		if (std::strcmp(paths[path].name, name) == 0)
			return path;
	return -1;
}

Path FastestPath()
{
	Path fastest = plainPath;
	for (Path path = 0; path < pathCount; path++)
		if (paths[path].available())
			fastest = path;
	return fastest;
}

static Path chosenPath = -1;  // none yet

void ChoosePath(Path path)
{
	chosenPath = path;
}

Path ChosenPath()
{
	// The choice is kept, so the availability checks do not run again for each block.
	if (chosenPath < 0)
		chosenPath = FastestPath();
	return chosenPath;
}

PathChoice ChooseInjectionPath(const char *name)
{
	Path path = name && *name ? PathNamed(name) : FastestPath();
	// Both failures return before ChoosePath, so an earlier choice stands.
	if (path < 0)
		return pathUnknown;
	if (!PathAvailable(path))
		return pathUnavailable;
	ChoosePath(path);
	return pathChosen;
}

int ErrorizePacketOn(Path path, unsigned char *data, int length, float bitErrorRate)
{
	int threshold = ErrorThreshold(bitErrorRate);
	if (length <= 0)
		return 0;
	Kernel kernel = paths[path].kernel;
	if (!kernel)
		return ErrorizePlain(data, length, threshold);
	// At threshold 0 nothing is inverted, but the draws are still spent.
	int bitsChanged = threshold > 0 ? kernel(data, length, threshold, GeneratorState()) : 0;
	// The plain loop has returned by now, having spent its own draws. The 64-bit product matters
	// from 2^29 bytes on, where eight draws a byte reach 2^32.
	SkipDraws(8ull * static_cast<unsigned>(length));
	return bitsChanged;
}

int ErrorizePacket(unsigned char *data, int length, float bitErrorRate)
{
	return ErrorizePacketOn(ChosenPath(), data, length, bitErrorRate);
}

}  // namespace noisyline
