// Running the built program through real pipes, files and terminals, and
// collecting what it writes.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

// The program runs under an emulator (a build for another CPU).
bool Emulated();

// Why strace cannot trace the program here, or null when it can.
const char *WhyNoStrace();

// One standard stream of the program.
struct Stream {
	enum Kind { pipe, closed, given } kind = pipe;
	int fd = -1;               // given: this descriptor, which the run takes over
	bool nonBlocking = false;  // pipe: the program's end is non-blocking
};

// A descriptor of the caller's as the stream.  Spawn and RunNoisyline own
// the descriptors they are given: they close them here once the program
// has its copies.
Stream Given(int fd);
Stream Closed();
Stream NonBlockingPipe();

struct Options {
	std::vector<std::string> args;         // after argv[0]
	std::vector<std::string> wrapper;      // run the program under this command (strace)
	std::vector<std::string> environment;  // NAME=value, set for the program
	bool emptyArgv = false;                // argc 0: not even argv[0]
	bool ignoreSigpipe = false;            // the program starts with SIGPIPE ignored
	Stream in, out, err;
	std::string input;            // fed through the pipe of in
	std::size_t chunk = 0;        // feed the input this many bytes at a time
	int chunkDelayMs = 0;
	std::size_t keepStdout = 0;   // read only this much of the pipe of out, then close it
	int readerPauseMs = 0;        // wait this long before reading standard output
};

// The program's file and argument vector: under the wrapper, directly, or
// through the emulator, which is told the program's argv[0] with -0.
// Empty where the program cannot be started so.
struct Command {
	std::string file;
	std::vector<std::string> argv;
};

Command CommandFor(const Options &options);

struct Child {
	pid_t pid;
	int in;   // write end of the program's standard input, or -1
	int out;  // read end of its standard output, or -1
	int err;  // read end of its standard error, or -1
};

Child Spawn(const Options &options);  // closes the given descriptors here
int Wait(pid_t pid);  // exit status, or 128 + signal

struct Result {
	std::string out;
	std::string err;
	int status;  // exit status, or 128 + signal
	std::time_t started;
	std::time_t ended;
	off_t inOffset = -1;  // a given standard input's offset when the program ended
};

// Starts the program, feeds it, reads what it writes to the end, and waits.
Result RunNoisyline(const Options &options);

// The program under strace, which writes its trace to log and takes the
// options given, called by name (bash's exec -a) or, without one, by its
// path: sets the options' wrapper.  False, with the test marked skipped,
// where strace cannot trace the program.
[[nodiscard]] bool Traced(Options *options, const std::string &log, const std::vector<std::string> &straceOptions,
                          const char *name = nullptr);

std::string RandomBytes(std::size_t n, unsigned seed);

// A regular file holding text, open for reading at offset 0, with no name.
int FileWith(const std::string &text);

std::string ReadFile(const std::string &path);

// A file of its own in directory, holding text; removed when this goes.
struct TempFile {
	explicit TempFile(const std::string &text = "", const std::string &directory = "/tmp");
	~TempFile();
	TempFile(const TempFile &) = delete;
	TempFile &operator=(const TempFile &) = delete;
	int Open(int flags) const;  // a new descriptor on it, closed on exec
	std::string Contents() const;
	std::string path;
};

// A tmpfs of the given size ("64k") on a directory of its own in /tmp,
// unmounted and removed when this goes.  Only root may mount one: mounted
// says whether it is there.
struct Tmpfs {
	explicit Tmpfs(const char *size);
	~Tmpfs();
	Tmpfs(const Tmpfs &) = delete;
	Tmpfs &operator=(const Tmpfs &) = delete;
	std::string path;
	bool mounted = false;
};

// A loop device over the file at path, detached when this goes.  Only root
// may set one up: path is empty when there is none.
struct LoopDevice {
	explicit LoopDevice(const std::string &file);
	~LoopDevice();
	LoopDevice(const LoopDevice &) = delete;
	LoopDevice &operator=(const LoopDevice &) = delete;
	std::string path;
};

// Reads fd until at least size bytes came, it ended, or nothing came for
// timeoutMs; returns what came.
std::string ReadAtLeast(int fd, std::size_t size, int timeoutMs = 20000);

// A pseudo-terminal: *master reads what is written to *device and writes
// what is read from it.  Raw: bytes pass as they are; otherwise lines, with
// no echo.
bool OpenTerminal(int *master, int *device, bool raw);
