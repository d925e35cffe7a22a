// The noise of the line: the injector inverts the bits that the
// generator's draws select, one draw per bit.
#pragma once

#include "generator.h"
#include "kernels.h"

namespace noisyline {

// The threshold that a draw must stay below for its bit to be inverted:
// trunc(rate * 32767), held to 0 .. 32767 for any rate.
int ErrorThreshold(float bitErrorRate);

// Inverts each bit of data[0 .. length) whose draw falls below the
// threshold, drawing once per bit: bytes in order, bits from the least
// significant.  Returns the number of bits inverted.
int ErrorizePacket(unsigned char *data, int length, float bitErrorRate);

// The ways of computing ErrorizePacket, slowest first.  Each gives the same
// bytes, count and generator state; the first, with no kernel, is the plain
// loop that draws one value at a time, as defined.  The build decides which
// kernels there are; the CPU, which of them can run.
struct InjectionPath {
	const char *name;
	bool (*available)();
	Kernel kernel;
	int stepBytes;  // the bytes that one step of all its lanes covers
};

extern const InjectionPath paths[];
extern const int pathCount;

using Path = int;  // an index into paths
constexpr Path plainPath = 0;

bool PathAvailable(Path path);
const char *PathName(Path path);
Path PathNamed(const char *name);  // -1 when this build has no such path
Path FastestPath();                // the last available path

// The path ErrorizePacket takes, chosen once at start (path available).
// Until then it takes the fastest.
void ChoosePath(Path path);
Path ChosenPath();

// Chooses the path that NOISYLINE_KERNEL names, or, with it unset or
// empty, the fastest.  The filter and the study tool both choose so.
enum PathChoice { pathChosen, pathUnknown, pathUnavailable };
PathChoice ChooseInjectionPath(const char *name);

int ErrorizePacketOn(Path path, unsigned char *data, int length, float bitErrorRate);  // path available

}  // namespace noisyline
