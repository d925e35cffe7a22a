// The driver's work below main, apart so that tests can call it with
// streams of their own.
#pragma once

#include <cstdio>

namespace noisyline {

constexpr int blockSize = 1025;

// Scans a plain decimal number from the start of text: optional white
// space and sign, digits with at most one point, an optional exponent.
// The rest of text is ignored.  Returns false, leaving *rate alone, when
// text does not begin with such a number.
bool ScanRate(const char *text, float *rate);

// errno of the first failed read and of the first failed write; 0 if none.
struct RelayErrors {
	int readErrno;
	int writeErrno;
};

// Copies in to out in blocks of at most blockSize bytes, corrupting each
// block and reporting it on err before it is written.  A short write is
// warned about and the next block follows; a failed read ends the relay
// after the bytes it delivered.
RelayErrors RelayBlocks(FILE *in, FILE *out, FILE *err, const char *name,
                        float bitErrorRate);

}  // namespace noisyline
