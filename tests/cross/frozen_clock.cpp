// Preloaded into noisyline by scripts/cross to stop its clock where
// libfaketime is not at hand (a program built for another CPU, run by
// qemu-user): time() returns FROZEN_TIME, in seconds since 1970, at every
// call.  The program reads the clock only through time(), once, for its
// seed.  Without FROZEN_TIME it aborts rather than let a real clock in.
#include <cstdlib>
#include <ctime>

extern "C" std::time_t time(std::time_t *result) noexcept
{
	const char *frozen = std::getenv("FROZEN_TIME");
	if (frozen == nullptr || *frozen == '\0')
		std::abort();
	std::time_t now = static_cast<std::time_t>(std::strtoll(frozen, nullptr, 10));
	if (result != nullptr)
		*result = now;
	return now;
}
