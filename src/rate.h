// The bit error rate as the command line gives it.
#pragma once

namespace noisyline {

// Scans a plain decimal number from the start of text: optional white
// space and sign, digits with at most one point, an optional exponent.
// The rest of text is ignored.  Returns false, leaving *rate alone, when
// text does not begin with such a number.
bool ScanRate(const char *text, float *rate);

}  // namespace noisyline
