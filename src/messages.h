// Every line the program writes on standard error, formatted by hand into
// a local buffer and written with one write(2), so that each is out, whole,
// before the program takes its next step.
#pragma once

#include <cstddef>

#include "io.h"

namespace noisyline {

struct Diagnostics {
	int fd;
	const char *name;  // begins every line but the usage line
	const SystemCalls *calls;
	bool lost;     // a line could not be written: the run must not end in 0
	bool givenUp;  // it took nothing for a whole stall; no more lines are tried
};

// How long a non-blocking standard error may take nothing before its lines
// are given up for lost, so that a reader of it that never reads cannot
// stall the data.
constexpr int diagnosticsStallMs = 1000;

Diagnostics DiagnosticsOn(int fd, const char *name, const SystemCalls *calls);

void SayUsage(Diagnostics *diagnostics);
void SayRate(Diagnostics *diagnostics, float bitErrorRate);
void SayInvalidRate(Diagnostics *diagnostics, const char *text);
void SayReport(Diagnostics *diagnostics, int bitsChanged, int bits);
void SayShortWrite(Diagnostics *diagnostics, int bytesSent, int bytesRead);
void SayFailure(Diagnostics *diagnostics, const char *what, int errnum);

}  // namespace noisyline
