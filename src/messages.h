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
	bool stalled;  // the last line was lost to a stall: the next is not waited for
};

// How long a line waits on a non-blocking standard error that takes
// nothing before it is lost, so that a reader of it that never reads cannot
// stall the data.  After such a loss the following lines are tried once
// without waiting, until one goes through, so that the data is held up by
// one stall, not one for every line.
constexpr int diagnosticsStallMs = 2000;

// The most of a line that goes out in one write.
constexpr std::size_t lineBufferSize = 8192;

Diagnostics DiagnosticsOn(int fd, const char *name, const SystemCalls *calls);

void SayUsage(Diagnostics *diagnostics);
void SayRate(Diagnostics *diagnostics, float bitErrorRate);
void SayInvalidRate(Diagnostics *diagnostics, const char *text);
void SayReport(Diagnostics *diagnostics, int bitsChanged, int bits);
void SayShortWrite(Diagnostics *diagnostics, int bytesSent, int bytesRead);
void SayReadFailure(Diagnostics *diagnostics, int errnum);
void SayWriteFailure(Diagnostics *diagnostics, int errnum);

}  // namespace noisyline
