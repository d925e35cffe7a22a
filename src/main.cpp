// noisyline: a noisy transmission line.  Copies standard input to standard
// output in blocks, inverting each bit with the given probability, and
// tells on standard error how many bits of each block it changed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "injector.h"
#include "messages.h"
#include "rate.h"
#include "relay.h"
#include "seed.h"

using namespace noisyline;

static constexpr float defaultBitErrorRate = 0.001f;

[[noreturn]] static void PrintUsage(const char *command)
{
	Diagnostics diagnostics = DiagnosticsOn(STDERR_FILENO, command, &systemCalls);
	SayUsage(&diagnostics);
	std::exit(1);
}

// Every write was checked, but a file system may report a failure only
// when the file is closed (NFS, quotas), so the exit status waits for
// close.  A standard output that was closed from the start is no failure
// when nothing was written to it.  Returns the errno of a failure, or 0.
static int CloseStdout()
{
	if (close(STDOUT_FILENO) != 0 && errno != EBADF && errno != EINTR)
		return errno;
	return 0;
}

// One file that gives back what is written to it: the same regular file
// (an inode of one file system), or the same block device, whichever node
// names it.
static bool SameFile(const struct stat &a, const struct stat &b)
{
	if (S_ISREG(a.st_mode) && S_ISREG(b.st_mode))
		return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
	return S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode) && a.st_rdev == b.st_rdev;
}

// Standard input and output are one such file, and the output stands
// beyond the input's position or appends: the relay would read back what
// it wrote (and never end, in a regular file).  Or they share one position
// (<>f >&0), and each lap would be written over input not yet read.
// Corrupting a file in place, the writer behind the reader on a position
// of its own, is fine.
static bool InputIsOutput()
{
	struct stat in, out;
	if (fstat(STDIN_FILENO, &in) != 0 || fstat(STDOUT_FILENO, &out) != 0 || !SameFile(in, out))
		return false;
	int flags = fcntl(STDOUT_FILENO, F_GETFL);
	off_t reading = lseek(STDIN_FILENO, 0, SEEK_CUR);
	off_t writing = lseek(STDOUT_FILENO, 0, SEEK_CUR);
	if ((flags != -1 && (flags & O_APPEND)) || writing > reading)
		return true;
	if (writing != reading || reading < 0)
		return false;
	// The same position: one shared, if moving the input's moves the output's.
	lseek(STDIN_FILENO, reading + 1, SEEK_SET);
	bool shared = lseek(STDOUT_FILENO, 0, SEEK_CUR) == reading + 1;
	lseek(STDIN_FILENO, reading, SEEK_SET);
	return shared;
}

int main(int argc, char *argv[])
{
	bool endOnBrokenPipe = IgnoreSigpipe();
	// Linux hands an empty argv[0] to a program started with no arguments.
	const char *name = argc > 0 && argv[0] && *argv[0] ? argv[0] : "noisyline";
	Diagnostics diagnostics = DiagnosticsOn(STDERR_FILENO, name, &systemCalls);
	float bitErrorRate = defaultBitErrorRate;

	if (argc > 3)
		PrintUsage(name);
	if (argc == 3 && std::strncmp(argv[1], "-p", 2) == 0) {
		// A text that begins with no number keeps the default rate, without
		// a word: whether one was read does not matter.
		ScanRate(argv[2], &bitErrorRate);
		if (!std::isfinite(bitErrorRate)) {
			SayInvalidRate(&diagnostics, argv[2]);
			return 1;
		}
	}

	// NOISYLINE_SEED chooses the run that the clock would at that second.
	const char *seedText = std::getenv("NOISYLINE_SEED");
	bool seeded = seedText && *seedText;
	unsigned seed = 0;
	if (seeded && !ScanSeed(seedText, &seed)) {
		SayInvalidSeed(&diagnostics, seedText);
		return 1;
	}

	// NOISYLINE_KERNEL forces one injection path, for tests and benchmarks.
	const char *pathName = std::getenv("NOISYLINE_KERNEL");
	if (PathChoice choice = ChooseInjectionPath(pathName); choice != pathChosen) {
		(choice == pathUnknown ? SayUnknownPath : SayPathUnavailable)(&diagnostics, pathName);
		return 1;
	}

	if (InputIsOutput()) {
		SayInputIsOutput(&diagnostics);
		return 1;
	}

	SayRate(&diagnostics, bitErrorRate);
	// srand keeps the low 16 bits: the seconds modulo 65536.
	noisyline::srand(seeded ? seed : static_cast<unsigned>(std::time(nullptr)));

	Streams streams = {.in = STDIN_FILENO,
	                   .out = STDOUT_FILENO,
	                   .eachBlock = isatty(STDOUT_FILENO) != 0,
	                   .calls = &systemCalls,
	                   .diagnostics = &diagnostics,
	                   .endOnBrokenPipe = endOnBrokenPipe};
	RelayErrors errors = RelayBlocks(streams, bitErrorRate);
	int writeErrno = errors.writeErrno ? errors.writeErrno : CloseStdout();

	if (errors.readErrno)
		SayReadFailure(&diagnostics, errors.readErrno);
	if (writeErrno)
		SayWriteFailure(&diagnostics, writeErrno);
	return errors.readErrno || writeErrno || diagnostics.lost ? 1 : 0;
}
