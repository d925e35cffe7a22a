/*
 * Wraps raw reads, writes and polls, made through the caller's call table, so that an interrupted
 * call is repeated instead of reported. WriteAll turns to WaitFor when a descriptor is full, then
 * tries the write again. The SIGPIPE functions let a process outlive a lost reader and still end
 * by the signal later.
 */
#include "io.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace noisyline {

const SystemCalls systemCalls = {::read, ::write, ::poll};

int WaitFor(const SystemCalls *calls, int fd, short events, int timeoutMs)
{
	struct pollfd descriptor = {fd, events, 0};
	int ready;
	do
		ready = calls->poll(&descriptor, 1, timeoutMs);
	while (ready < 0 && errno == EINTR);
	// An error or hang-up on fd also counts as ready; the caller's next read or write then meets
	// it.
	return ready > 0 ? 1 : ready;
}

int WriteAll(const SystemCalls *calls, int fd, const void *data, std::size_t size,
             int timeoutMs, std::size_t *written)
{
	const char *bytes = static_cast<const char *>(data);
	std::size_t done = 0;
	int failure = 0;
	while (done < size) {
		ssize_t n = calls->write(fd, bytes + done, size - done);
		if (n > 0) {
			done += static_cast<std::size_t>(n);
		} else if (n == 0) {
			failure = ENOSPC;  // a write that takes nothing would take nothing forever
			break;
		} else if (errno == EINTR) {
			continue;
		} else if (errno == EAGAIN || errno == EWOULDBLOCK) {
			int ready = WaitFor(calls, fd, POLLOUT, timeoutMs);
			if (ready <= 0) {
				// On a failed poll errno is still the one poll set, as nothing has run since.
				failure = ready == 0 ? ETIMEDOUT : errno;
				break;
			}
		} else {
			failure = errno;
			break;
		}
	}
	*written = done;
	return failure;
}

ssize_t ReadSome(const SystemCalls *calls, int fd, void *data, std::size_t size)
{
	ssize_t n;
	do
		n = calls->read(fd, data, size);
	while (n < 0 && errno == EINTR);
	return n;
}

bool IgnoreSigpipe()
{
	struct sigaction ignore = {}, before;
	ignore.sa_handler = SIG_IGN;
	sigemptyset(&ignore.sa_mask);
	sigset_t blocked;
	// With a null set sigprocmask changes nothing and only fetches the current mask.
	if (sigaction(SIGPIPE, &ignore, &before) != 0 || sigprocmask(SIG_BLOCK, nullptr, &blocked) != 0)
		return false;
	return before.sa_handler == SIG_DFL && !sigismember(&blocked, SIGPIPE);
}

void EndThroughSigpipe()
{
	// The default action must come back first, because an ignored signal would be discarded by
	// raise.
	signal(SIGPIPE, SIG_DFL);
	raise(SIGPIPE);
}

}  // namespace noisyline
