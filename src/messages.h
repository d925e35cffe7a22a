// Every line the program writes on standard error, formatted by hand into
// a local buffer and written with write(2), so that each is out, whole,
// before the program takes its next step.  The block reports of a lap are
// the exception: they are gathered and go out together, in one write, when
// the relay hands the lap's bytes on.
#pragma once

#include <cstddef>

#include "io.h"

namespace noisyline {

// The most that gathered reports take in one write: a write of up to this
// much into a pipe is never interleaved with another writer's.
constexpr std::size_t gatherSize = 4096;

struct Diagnostics {
	int fd;
	const char *name;  // begins every line but the usage line
	std::size_t nameSize;
	const SystemCalls *calls;
	bool lost;     // a line could not be written: the run must not end in 0
	bool midLine;  // the last line went out cut short: the next starts with a line end
	bool gathers;  // reports are gathered (not when the name makes them too long)
	// After a stall, the bytes that did not fit less those gone out since:
	// while some are left, lines are not waited for.
	std::size_t stalled;
	std::size_t gathered;
	char batch[gatherSize];  // batch[0] is kept for a line end before the reports
};

// How long a line waits on a non-blocking standard error that takes
// nothing before it is lost, so that a reader of it that never reads cannot
// stall the data.  After such a loss the following lines are tried once
// without waiting, until a write shows that the reader has taken data, so
// that the data is held up by one stall, not one for every line.  A line
// that goes through shows nothing, as it may fit into the room that was
// left; more bytes going through than the piece that did not fit show it.
constexpr int diagnosticsStallMs = 2000;

// The most of a line that goes out in one write.
constexpr std::size_t lineBufferSize = 8192;

Diagnostics DiagnosticsOn(int fd, const char *name, const SystemCalls *calls);

void SayUsage(Diagnostics *diagnostics);
void SayRate(Diagnostics *diagnostics, float bitErrorRate);
void SayInvalidRate(Diagnostics *diagnostics, const char *text);
void SayInvalidSeed(Diagnostics *diagnostics, const char *text);
void SayUnknownPath(Diagnostics *diagnostics, const char *text);      // NOISYLINE_KERNEL
void SayPathUnavailable(Diagnostics *diagnostics, const char *text);  // NOISYLINE_KERNEL
void SayInputIsOutput(Diagnostics *diagnostics);
void SayShortWrite(Diagnostics *diagnostics, int bytesSent, int bytesRead);
void SayReadFailure(Diagnostics *diagnostics, int errnum);
void SayWriteFailure(Diagnostics *diagnostics, int errnum);

// A block's report, gathered until SayGathered; every other line sends what
// is gathered first.
void SayReport(Diagnostics *diagnostics, int bitsChanged, int bits);
// Writes the gathered reports in as few writes as the batch allows.  When a
// write fails, the line it failed in is lost and each line after it is
// tried on its own, as any single line is.
void SayGathered(Diagnostics *diagnostics);

}  // namespace noisyline
