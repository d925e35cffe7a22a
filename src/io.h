// Whole writes and patient reads on raw descriptors.  A short count is
// continued, EINTR retried and EAGAIN waited out with poll, so none of them
// loses a byte; only a real error ends a write.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

namespace noisyline {

// The system calls the program does its input and output with; tests hand
// the relay fakes that fail on the call they choose.
struct SystemCalls {
	ssize_t (*read)(int fd, void *data, std::size_t size);
	ssize_t (*write)(int fd, const void *data, std::size_t size);
	int (*poll)(struct pollfd *fds, nfds_t count, int timeoutMs);
};

extern const SystemCalls systemCalls;

// Writes data[0 .. size) to fd.  Waits for a full non-blocking descriptor
// for at most timeoutMs at a time (-1: as long as it takes).  Returns 0, or
// the errno of the failure (ETIMEDOUT when the wait ran out, poll's own
// when poll failed); *written is how many bytes went out either way.
int WriteAll(const SystemCalls *calls, int fd, const void *data, std::size_t size,
             int timeoutMs, std::size_t *written);

// Reads what is there, up to size bytes, retrying EINTR.  Returns the count,
// 0 at the end of the input, or -1 with errno set; a non-blocking descriptor
// with nothing to read gives -1 and EAGAIN.
ssize_t ReadSome(const SystemCalls *calls, int fd, void *data, std::size_t size);

// Waits until fd is ready for events or timeoutMs has passed (-1: forever).
// Returns 1 when it is, 0 when the time ran out, -1 with errno set when
// poll failed.
int WaitFor(const SystemCalls *calls, int fd, short events, int timeoutMs);

// Ignores SIGPIPE, so that a write to a pipe with no reader fails with
// EPIPE instead.  Returns whether the signal would have ended the process:
// its action was the default and it was not blocked.
bool IgnoreSigpipe();

// Ends the process through SIGPIPE, as a write to a gone reader would have.
void EndThroughSigpipe();

}  // namespace noisyline
