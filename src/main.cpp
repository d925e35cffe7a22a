// noisyline: a noisy transmission line.  Copies standard input to standard
// output in blocks, inverting each bit with the given probability, and
// tells on standard error how many bits of each block it changed.
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "driver.h"
#include "injector.h"

static constexpr float defaultBitErrorRate = 0.001f;

// Large stdio buffers spare a system call per block; standard error stays
// unbuffered, and a terminal keeps the line buffering it expects.
static char inputBuffer[1 << 16];
static char outputBuffer[1 << 16];

[[noreturn]] static void PrintUsage(const char *command)
{
	std::fprintf(stderr, "Usage: %s [-p bit_error_rate] \n", command);
	std::exit(1);
}

static void Complain(const char *name, const char *what, int errnum)
{
	std::fprintf(stderr, "%s: %s: %s\n", name, what, std::strerror(errnum));
}

// fwrite only fills the buffer: the last bytes reach the file when stdout
// is closed, and a full disk or a bad descriptor shows only then, so the
// exit status waits for fclose.  A closed stdout that was never given a
// byte is no failure.  Returns the errno of the failure, or 0.
static int CloseStdout()
{
	bool pending = __fpending(stdout) != 0;
	errno = 0;
	if (std::fclose(stdout) != 0 && (pending || errno != EBADF))
		return errno ? errno : EIO;
	return 0;
}

int main(int argc, char *argv[])
{
	// Linux hands an empty argv[0] to a program started with no arguments.
	const char *name = argc > 0 && argv[0] && *argv[0] ? argv[0] : "noisyline";
	float bitErrorRate = defaultBitErrorRate;

	if (argc > 3)
		PrintUsage(name);
	if (argc == 3 && std::strncmp(argv[1], "-p", 2) == 0) {
		noisyline::ScanRate(argv[2], &bitErrorRate);
		if (!std::isfinite(bitErrorRate)) {
			std::fprintf(stderr,
			             "%s: invalid bit error rate '%s': the rate must be a finite number\n",
			             name, argv[2]);
			return 1;
		}
	}

	std::fprintf(stderr, "%s: Using bit error rate of  %f\n", name,
	             static_cast<double>(bitErrorRate));
	noisyline::srand(static_cast<unsigned>(std::time(nullptr) & 0xFFFF));

	std::setvbuf(stdin, inputBuffer, _IOFBF, sizeof inputBuffer);
	if (!isatty(STDOUT_FILENO))
		std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);

	noisyline::RelayErrors errors =
	    noisyline::RelayBlocks(stdin, stdout, stderr, name, bitErrorRate);
	int closeErrno = CloseStdout();
	int writeErrno = errors.writeErrno ? errors.writeErrno : closeErrno;

	if (errors.readErrno)
		Complain(name, "error reading standard input", errors.readErrno);
	if (writeErrno)
		Complain(name, "error writing standard output", writeErrno);
	return errors.readErrno || writeErrno ? 1 : 0;
}
