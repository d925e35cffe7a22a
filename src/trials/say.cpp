#include "say.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace trials {

static void (*cleanupHook)() = nullptr;

std::string ErrorText(int errnum)
{
	return std::strerror(errnum);
}

void OnFail(void (*cleanup)())
{
	cleanupHook = cleanup;
}

void Say(const std::string &message)
{
	std::string line = std::string(programName) + ": " + message + "\n";
	const char *p = line.data();
	std::size_t left = line.size();
	while (left > 0) {
		ssize_t n = write(STDERR_FILENO, p, left);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return;  // nowhere left to say it
		p += n;
		left -= static_cast<std::size_t>(n);
	}
}

void Fail(const std::string &message, int status)
{
	if (void (*cleanup)() = cleanupHook) {
		cleanupHook = nullptr;  // a failure while cleaning up ends at once
		cleanup();
	}
	Say(message);
	std::exit(status);
}

}  // namespace trials
