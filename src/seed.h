// What decides the run: the seed of the generator, taken from the clock's
// seconds or, when NOISYLINE_SEED is set, from that number instead.
#pragma once

namespace noisyline {

// Reads a seed written as decimal digits only, of any length, reduced
// modulo 65536 as the clock's seconds are.  Returns false, leaving *seed
// alone, for anything else: an empty text, a sign, a blank, a point.
bool ScanSeed(const char *text, unsigned *seed);

}  // namespace noisyline
