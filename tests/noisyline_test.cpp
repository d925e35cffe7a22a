// End to end: the built program, run through real pipes and files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "injector.h"

namespace {

// The command that runs the program when it is built for another CPU, as
// words ("qemu-aarch64-static", "-L", ...); none for a native build.
constexpr std::initializer_list<const char *> emulator = {NOISYLINE_EMULATOR};

constexpr int closedFd = -2;  // for stdinFd / stdoutFd: the descriptor is closed

struct Options {
	std::vector<std::string> args;  // after argv[0]
	bool emptyArgv = false;         // argc 0: not even argv[0]
	std::string input;              // fed through a pipe unless stdinFd is set
	int stdinFd = -1;
	int stdoutFd = -1;              // a pipe that is read back unless set
	std::size_t keepStdout = 0;     // read only this much of the pipe, then close it
	std::size_t chunk = 0;          // feed the input this many bytes at a time
	int chunkDelayMs = 0;
};

struct Result {
	std::string out;
	std::string err;
	int status;  // exit status, or 128 + signal
	std::time_t started;
	std::time_t ended;
};

void Feed(int fd, const Options &options)
{
	std::size_t chunk = options.chunk ? options.chunk : options.input.size();
	for (std::size_t at = 0; at < options.input.size(); at += chunk) {
		std::size_t n = std::min(chunk, options.input.size() - at);
		if (write(fd, options.input.data() + at, n) != static_cast<ssize_t>(n))
			break;  // the program stopped reading
		if (options.chunkDelayMs)
			std::this_thread::sleep_for(std::chrono::milliseconds(options.chunkDelayMs));
	}
	close(fd);
}

void Redirect(int from, int to)
{
	if (from == closedFd)
		close(to);
	else
		dup2(from, to);
}

Result RunNoisyline(const Options &options)
{
	signal(SIGPIPE, SIG_IGN);  // a program that quits early must not kill the feeder
	int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2];
	if (options.stdinFd == -1 && pipe2(in, O_CLOEXEC) != 0)
		std::abort();
	if (options.stdoutFd == -1 && pipe2(out, O_CLOEXEC) != 0)
		std::abort();
	if (pipe2(err, O_CLOEXEC) != 0)
		std::abort();

	Result result = {};
	result.started = std::time(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		signal(SIGPIPE, SIG_DFL);
		Redirect(options.stdinFd == -1 ? in[0] : options.stdinFd, 0);
		Redirect(options.stdoutFd == -1 ? out[1] : options.stdoutFd, 1);
		dup2(err[1], 2);
		std::vector<char *> argv;
		if (!options.emptyArgv) {
			argv.push_back(const_cast<char *>("noisyline"));
			for (const std::string &arg : options.args)
				argv.push_back(const_cast<char *>(arg.c_str()));
		}
		argv.push_back(nullptr);
		if (emulator.size() == 0)
			execve(NOISYLINE_BINARY, argv.data(), environ);
		else if (!options.emptyArgv) {  // the emulator hands the program argv[0] (-0)
			std::vector<char *> command;
			for (const char *word : emulator)
				command.push_back(const_cast<char *>(word));
			command.push_back(const_cast<char *>("-0"));
			command.push_back(argv[0]);
			command.push_back(const_cast<char *>(NOISYLINE_BINARY));
			for (std::size_t i = 1; i < argv.size(); i++)  // the arguments and the null
				command.push_back(argv[i]);
			execve(command[0], command.data(), environ);
		}
		_exit(127);
	}

	std::thread feeder;
	if (in[0] != -1) {
		close(in[0]);
		feeder = std::thread(Feed, in[1], std::cref(options));
	}
	if (out[1] != -1)
		close(out[1]);
	close(err[1]);

	struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
	std::string *sinks[2] = {&result.out, &result.err};
	int open = (out[0] != -1) + 1;
	if (out[0] == -1)
		fds[0].fd = -1;
	while (open > 0) {
		poll(fds, 2, -1);
		for (int i = 0; i < 2; i++) {
			if (fds[i].fd < 0 || !fds[i].revents)
				continue;
			char buffer[65536];
			std::size_t want = sizeof buffer;
			if (i == 0 && options.keepStdout)
				want = options.keepStdout - result.out.size();
			ssize_t n = read(fds[i].fd, buffer, want);
			if (n > 0)
				sinks[i]->append(buffer, n);
			if (n <= 0 || (i == 0 && options.keepStdout && result.out.size() == options.keepStdout)) {
				close(fds[i].fd);
				fds[i].fd = -1;
				open--;
			}
		}
	}
	if (feeder.joinable())
		feeder.join();

	int status = 0;
	waitpid(pid, &status, 0);
	result.ended = std::time(nullptr);
	result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	return result;
}

std::string RandomBytes(std::size_t n, unsigned seed)
{
	std::mt19937 engine(seed);
	std::string bytes(n, '\0');
	for (char &c : bytes)
		c = static_cast<char>(engine());
	return bytes;
}

std::string RateLine(const char *rate)
{
	return std::string("noisyline: Using bit error rate of  ") + rate + "\n";
}

std::string Report(int changed, int bytes)
{
	return "noisyline: " + std::to_string(changed) + " out of " + std::to_string(bytes * 8) +
	       " bits changed\n";
}

// A regular file holding text, open for reading at offset 0.
int FileWith(const std::string &text)
{
	char name[] = "/tmp/noisyline-test-XXXXXX";
	int fd = mkstemp(name);
	unlink(name);
	if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
		std::abort();
	lseek(fd, 0, SEEK_SET);
	return fd;
}

TEST(Blocks, SplitAt1025BytesWithOneReportEach)
{
	struct Row {
		std::size_t size;
		std::vector<int> blocks;
	} rows[] = {
	    {0, {}}, {500, {500}}, {1025, {1025}}, {1026, {1025, 1}}, {3000, {1025, 1025, 950}},
	};
	for (const Row &row : rows) {
		Options options;
		options.args = {"-p", "0"};
		options.input = RandomBytes(row.size, 1);
		Result result = RunNoisyline(options);

		std::string expected = RateLine("0.000000");
		for (int block : row.blocks)
			expected += Report(0, block);
		EXPECT_EQ(result.err, expected) << row.size << " bytes";
		EXPECT_EQ(result.out, options.input) << row.size << " bytes";
		EXPECT_EQ(result.status, 0);
	}
}

TEST(Blocks, SlowProducerStillGivesFullBlocks)
{
	struct Row {
		std::size_t chunk;
		int delayMs;
	} rows[] = {{7, 1}, {1, 0}};  // a few bytes now and then; one byte per write
	for (const Row &row : rows) {
		Options options;
		options.args = {"-p", "0"};
		options.input = RandomBytes(2100, 2);
		options.chunk = row.chunk;
		options.chunkDelayMs = row.delayMs;
		Result result = RunNoisyline(options);
		EXPECT_EQ(result.err, RateLine("0.000000") + Report(0, 1025) + Report(0, 1025) + Report(0, 50))
		    << row.chunk << " bytes at a time";
		EXPECT_EQ(result.out, options.input) << row.chunk << " bytes at a time";
	}
}

// A terminal delivers a line per read and ends the input with Ctrl-D at the
// start of a line; the blocks are still 1025 bytes.
TEST(Blocks, TerminalInputIsGatheredIntoFullBlocks)
{
	int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	ASSERT_GE(terminal, 0);
	ASSERT_EQ(grantpt(terminal), 0);
	ASSERT_EQ(unlockpt(terminal), 0);
	int device = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
	ASSERT_GE(device, 0);
	struct termios mode;
	tcgetattr(device, &mode);
	mode.c_lflag &= ~ECHO;  // nobody reads the echo
	tcsetattr(device, TCSANOW, &mode);

	std::string typed;
	for (int line = 0; typed.size() < 2000; line++)
		typed += "line " + std::to_string(line) + " of what somebody types\n";
	std::thread typist([&] {
		for (std::size_t at = 0; at < typed.size();) {
			std::size_t end = typed.find('\n', at) + 1;
			if (write(terminal, typed.data() + at, end - at) < 0)
				return;
			at = end;
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		if (write(terminal, "\x04", 1) < 0)  // Ctrl-D: the end of the input
			return;
	});

	Options options;
	options.args = {"-p", "0"};
	options.stdinFd = device;
	Result result = RunNoisyline(options);
	typist.join();
	close(device);
	close(terminal);

	EXPECT_EQ(result.out, typed);
	EXPECT_EQ(result.err, RateLine("0.000000") + Report(0, 1025) +
	                          Report(0, static_cast<int>(typed.size()) - 1025));
	EXPECT_EQ(result.status, 0);
}

TEST(Blocks, EveryByteValuePassesUnchanged)
{
	Options options;
	options.args = {"-p", "0"};
	for (int round = 0; round < 12; round++)
		for (int value = 0; value < 256; value++)
			options.input += static_cast<char>(value);
	options.input += "\r\n\x1a\r\x1a";  // CR, LF and Ctrl-Z: no text translation
	Result result = RunNoisyline(options);
	EXPECT_EQ(result.out, options.input);
	EXPECT_EQ(result.status, 0);
}

TEST(Blocks, ReportsAddUpToTheBitsThatDiffer)
{
	Options options;
	options.args = {"-p", "0.1"};
	options.input = RandomBytes(10000, 3);
	Result result = RunNoisyline(options);
	ASSERT_EQ(result.out.size(), options.input.size());

	int differing = 0;
	for (std::size_t i = 0; i < options.input.size(); i++)
		differing += std::popcount(static_cast<unsigned char>(options.input[i] ^ result.out[i]));
	int reported = 0, blocks = 0;
	std::istringstream lines(result.err);
	std::string line;
	while (std::getline(lines, line)) {
		int changed, bits;
		if (std::sscanf(line.c_str(), "noisyline: %d out of %d bits changed", &changed, &bits) == 2) {
			reported += changed;
			blocks++;
		}
	}
	EXPECT_EQ(blocks, 10);
	EXPECT_EQ(reported, differing);
	EXPECT_GT(differing, 0);
}

// What the program must print for this input, rate and seed.
Result Expected(const std::string &input, float rate, const char *rateText, unsigned seed)
{
	Result expected = {};
	expected.out = input;
	expected.err = RateLine(rateText);
	unsigned char *bytes = reinterpret_cast<unsigned char *>(expected.out.data());
	noisyline::srand(seed);
	for (std::size_t at = 0; at < input.size(); at += 1025) {
		int length = static_cast<int>(std::min<std::size_t>(1025, input.size() - at));
		expected.err += Report(noisyline::ErrorizePacket(bytes + at, length, rate), length);
	}
	return expected;
}

TEST(Seed, OutputIsTheSequenceOfTheClockSecond)
{
	struct Row {
		std::vector<std::string> args;
		float sameAs;  // the rate whose bits the program must invert
		const char *rateText;
	} rows[] = {
	    {{"-p", "0.1"}, 0.1f, "0.100000"},
	    {{}, 0.001f, "0.001000"},       // the default rate
	    {{"-p", "2"}, 1.0f, "2.000000"},  // above 1 acts as 1
	    {{"-p", "-0.5"}, 0.0f, "-0.500000"},
	};
	for (const Row &row : rows) {
		Options options;
		options.args = row.args;
		options.input = RandomBytes(3000, 4);
		Result result = RunNoisyline(options);
		EXPECT_EQ(result.status, 0);

		bool matched = false;
		for (std::time_t t = result.started; t <= result.ended && !matched; t++) {
			Result expected = Expected(options.input, row.sameAs, row.rateText,
			                           static_cast<unsigned>(t & 0xFFFF));
			matched = result.out == expected.out && result.err == expected.err;
		}
		EXPECT_TRUE(matched) << "no seed from " << result.started << " to " << result.ended
		                     << " gives this output for rate " << row.rateText;
	}
}

TEST(CommandLine, RateUsageAndRejection)
{
	const std::string usage = "Usage: noisyline [-p bit_error_rate] \n";
	struct Row {
		std::vector<std::string> args;
		std::string firstLine;  // of standard error
		int status;             // 1: the run stops before reading anything
	} rows[] = {
	    {{}, RateLine("0.001000"), 0},
	    {{"-p"}, RateLine("0.001000"), 0},
	    {{"-p0.1"}, RateLine("0.001000"), 0},
	    {{"-p", "0.5"}, RateLine("0.500000"), 0},
	    {{"-pxyz", "0.25"}, RateLine("0.250000"), 0},
	    {{"-P", "0.25"}, RateLine("0.001000"), 0},
	    {{"-", "0.25"}, RateLine("0.001000"), 0},
	    {{"-p", "0.01abc"}, RateLine("0.010000"), 0},
	    {{"-p", "-0.5"}, RateLine("-0.500000"), 0},
	    {{"-p", "7"}, RateLine("7.000000"), 0},
	    {{"-p", "abc"}, RateLine("0.001000"), 0},
	    {{"-p", ""}, RateLine("0.001000"), 0},
	    {{"-p", "0x10"}, RateLine("0.000000"), 0},
	    {{"-p", "inf"}, RateLine("0.001000"), 0},
	    {{"-p", "nan"}, RateLine("0.001000"), 0},
	    {{"-p", "1e+"}, RateLine("1.000000"), 0},
	    {{"-p", "1e39"},
	     "noisyline: invalid bit error rate '1e39': the rate must be a finite number\n", 1},
	    {{"-p", "-1e39"},
	     "noisyline: invalid bit error rate '-1e39': the rate must be a finite number\n", 1},
	    {{"-p", "0.1", "x"}, usage, 1},
	    {{"a", "b", "c"}, usage, 1},
	    {{"-p", "1e39", "x"}, usage, 1},
	};
	const std::string input(2000, 'z');
	for (const Row &row : rows) {
		std::string label;
		for (const std::string &arg : row.args)
			label += " '" + arg + "'";
		Options options;
		options.args = row.args;
		options.stdinFd = FileWith(input);
		Result result = RunNoisyline(options);
		off_t consumed = lseek(options.stdinFd, 0, SEEK_CUR);
		close(options.stdinFd);

		EXPECT_EQ(result.status, row.status) << label;
		if (row.status == 0) {
			EXPECT_EQ(result.err.substr(0, row.firstLine.size()), row.firstLine) << label;
			EXPECT_EQ(result.out.size(), input.size()) << label;
		} else {
			EXPECT_EQ(result.err, row.firstLine) << label;
			EXPECT_EQ(result.out, "") << label;
			EXPECT_EQ(consumed, 0) << label << ": standard input was read";
		}
	}
}

TEST(CommandLine, EmptyArgumentVectorUsesTheProgramName)
{
	if (emulator.size() != 0)
		GTEST_SKIP() << "an emulator cannot start a program with no argv[0]";
	Options options;
	options.emptyArgv = true;
	options.input = "abc";
	Result result = RunNoisyline(options);
	EXPECT_EQ(result.err.substr(0, RateLine("0.001000").size()), RateLine("0.001000"));
	EXPECT_EQ(result.out.size(), 3u);
	EXPECT_EQ(result.status, 0);
}

TEST(Failures, EndWithAMessageAndStatusOne)
{
	struct Row {
		const char *what;
		int stdinFd;
		int stdoutFd;
		std::string input;
		std::string lastLine;  // "" when the run succeeds
	} rows[] = {
	    {"stdin a directory", open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), -1, "",
	     "noisyline: error reading standard input: Is a directory\n"},
	    {"stdin closed", closedFd, -1, "", "noisyline: error reading standard input: Bad file descriptor\n"},
	    {"stdout /dev/full", -1, open("/dev/full", O_WRONLY | O_CLOEXEC), RandomBytes(3000, 5),
	     "noisyline: error writing standard output: No space left on device\n"},
	    {"stdout closed", -1, closedFd, RandomBytes(3000, 5),
	     "noisyline: error writing standard output: Bad file descriptor\n"},
	    {"stdout closed, nothing to write", -1, closedFd, "", ""},
	};
	for (const Row &row : rows) {
		Options options;
		options.stdinFd = row.stdinFd;
		options.stdoutFd = row.stdoutFd;
		options.input = row.input;
		Result result = RunNoisyline(options);
		for (int fd : {row.stdinFd, row.stdoutFd})
			if (fd >= 0)
				close(fd);

		EXPECT_EQ(result.status, row.lastLine.empty() ? 0 : 1) << row.what;
		std::string tail = result.err.substr(result.err.size() - std::min(result.err.size(), row.lastLine.size()));
		EXPECT_EQ(tail, row.lastLine) << row.what << "; stderr:\n" << result.err;
		EXPECT_EQ(result.err.substr(0, RateLine("0.001000").size()), RateLine("0.001000")) << row.what;
	}
}

TEST(Failures, ReaderThatQuitsEndsTheRunAtOnce)
{
	Options options;
	options.args = {"-p", "0"};
	options.input = RandomBytes(10 << 20, 6);
	options.keepStdout = 10;
	Result result = RunNoisyline(options);
	EXPECT_EQ(result.status, 128 + SIGPIPE);  // as cat does
	EXPECT_EQ(result.out, options.input.substr(0, 10));
}

}  // namespace
