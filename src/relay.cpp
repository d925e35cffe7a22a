#include "relay.h"

#include <cerrno>

#include "injector.h"

namespace noisyline {
namespace {

// Where the relay stands in its buffer: bytes [0, filled) have been read,
// [0, cut) corrupted and reported, [0, sent) written.  Blocks start at
// multiples of blockSize.
struct Relay {
	const Streams *streams;
	unsigned char *buffer;
	std::size_t filled = 0;
	std::size_t cut = 0;
	std::size_t sent = 0;
	int writeErrno = 0;
};

void Corrupt(Relay *relay, std::size_t length, float bitErrorRate)
{
	int bytesRead = static_cast<int>(length);
	int bitsChanged = ErrorizePacket(relay->buffer + relay->cut, bytesRead, bitErrorRate);
	SayReport(relay->streams->diagnostics, bitsChanged, bytesRead * 8);
	relay->cut += length;
}

// Writes the gathered reports, then the blocks they report on.  On a
// failure, warns of every reported block that is not all out, with the
// bytes of it that are, and returns false.
bool Flush(Relay *relay)
{
	const Streams *streams = relay->streams;
	SayGathered(streams->diagnostics);
	std::size_t written;
	int failure = WriteAll(streams->calls, streams->out, relay->buffer + relay->sent,
	                       relay->cut - relay->sent, -1, &written);
	relay->sent += written;
	if (!failure)
		return true;
	// SIGPIPE is ignored so that a gone reader of the reports costs only
	// lines; a gone reader of the data ends the run as the signal would have.
	if (failure == EPIPE && streams->endOnBrokenPipe)
		EndThroughSigpipe();

	relay->writeErrno = failure;
	for (std::size_t block = relay->sent / blockSize * blockSize; block < relay->cut;
	     block += blockSize) {
		std::size_t end = block + blockSize < relay->cut ? block + blockSize : relay->cut;
		std::size_t arrived = relay->sent > block ? relay->sent - block : 0;
		SayShortWrite(streams->diagnostics, static_cast<int>(arrived), static_cast<int>(end - block));
	}
	return false;
}

}  // namespace

RelayErrors RelayBlocks(const Streams &streams, float bitErrorRate)
{
	unsigned char buffer[bufferBlocks * blockSize];
	Relay relay = {.streams = &streams, .buffer = buffer};
	int readErrno = 0;
	bool ended = false;  // the input ended, or a read failed

	while (!ended && !relay.writeErrno) {
		if (relay.filled - relay.cut >= blockSize) {
			Corrupt(&relay, blockSize, bitErrorRate);
			if (streams.eachBlock)
				Flush(&relay);
		} else if (relay.filled == sizeof buffer) {
			if (Flush(&relay))
				relay.filled = relay.cut = relay.sent = 0;
		} else if (relay.sent < relay.cut && WaitFor(streams.calls, streams.in, POLLIN, 0) <= 0) {
			// Before a read that may wait, what is reported goes out: a slow
			// producer's blocks reach the consumer at once.
			Flush(&relay);
		} else {
			ssize_t n = ReadSome(streams.calls, streams.in, buffer + relay.filled,
			                     sizeof buffer - relay.filled);
			if (n > 0) {
				relay.filled += static_cast<std::size_t>(n);
			} else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
				if (Flush(&relay) && WaitFor(streams.calls, streams.in, POLLIN, -1) < 0) {
					readErrno = errno;  // poll cannot wait: going on would spin
					ended = true;
				}
			} else {
				readErrno = n < 0 ? errno : 0;
				ended = true;
			}
		}
	}

	// The end of the input, or a read that failed: what came is relayed.
	if (!relay.writeErrno) {
		if (relay.filled > relay.cut)
			Corrupt(&relay, relay.filled - relay.cut, bitErrorRate);
		Flush(&relay);
	}
	return {.readErrno = readErrno, .writeErrno = relay.writeErrno};
}

}  // namespace noisyline
