// The relay: standard input to standard output in blocks of 1025 bytes,
// each corrupted and reported on standard error before its bytes go on.
#pragma once

#include "io.h"
#include "messages.h"

namespace noisyline {

constexpr int blockSize = 1025;

// The relay reads up to this many blocks ahead of what it has written, and
// writes at most that much at a time: 64,575 bytes, so that a write fits
// into an empty pipe (64 KiB) and its reader gets it whole.
constexpr int bufferBlocks = 63;

struct Streams {
	int in;
	int out;
	bool eachBlock;  // write each block as soon as it is relayed (a terminal)
	const SystemCalls *calls;
	Diagnostics *diagnostics;  // the reports and warnings
	bool endOnBrokenPipe;      // a gone reader of out ends the process through SIGPIPE
};

// errno of the read and of the write that ended the relay; 0 if none.
struct RelayErrors {
	int readErrno;
	int writeErrno;
};

// Relays in to out until the input ends, a read fails or a write fails.
// Blocks are cut as one read of 1025 bytes would give them, whatever the
// input delivers at a time; the last one holds what is left.  Reported
// blocks are written out in large writes, and whenever the input runs dry,
// each batch of bytes after the reports of its blocks.
// A failed write stops the relay: the output is then an unbroken prefix of
// what was reported, and every reported block that did not get all its
// bytes out is warned about with the number that did.
RelayErrors RelayBlocks(const Streams &streams, float bitErrorRate);

}  // namespace noisyline
