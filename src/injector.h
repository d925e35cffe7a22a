// The noise of the line: the generator that every draw comes from, and the
// injector that inverts the bits its draws select.
#pragma once

#include <cstdint>

namespace noisyline {

// The generator is this program's own linear congruential one, kept in this
// namespace so that no call can reach the C library's rand, whose sequence
// differs.  One state for the process; it is 1 until seeded.
void srand(unsigned seed);  // state = the low 16 bits of seed
int rand();                 // advances the state; returns 0 .. 32767
std::uint32_t GeneratorState();

// A draw from 0 to max (max from 0 to 32767).  max 0 draws nothing.
int RandomInt(int max);

// The threshold that a draw must stay below for its bit to be inverted:
// trunc(rate * 32767), held to 0 .. 32767 for any rate.
int ErrorThreshold(float bitErrorRate);

// Inverts each bit of data[0 .. length) whose draw falls below the
// threshold, drawing once per bit: bytes in order, bits from the least
// significant.  Returns the number of bits inverted.
int ErrorizePacket(unsigned char *data, int length, float bitErrorRate);

// The ways of computing ErrorizePacket.  Each gives the same bytes, count
// and generator state; plainPath draws one value at a time, as defined.
enum Path { plainPath, portablePath, avx2Path };
bool PathAvailable(Path path);  // can this CPU run it?
const char *PathName(Path path);
Path FastestPath();             // what ErrorizePacket uses
int ErrorizePacketOn(Path path, unsigned char *data, int length, float bitErrorRate);  // path available

}  // namespace noisyline
