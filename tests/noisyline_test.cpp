// End to end: the built program, run through real pipes and files.
#include <fcntl.h>
#include <locale.h>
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
#include <fstream>
#include <iterator>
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

// For stdinFd, stdoutFd and stderrFd: a pipe the test feeds or reads (the
// default), or a closed descriptor.  Any other negative value is a fixture
// that failed to open.
constexpr int makePipe = -1000;
constexpr int closedFd = -1001;

struct Options {
	std::vector<std::string> args;  // after argv[0]
	std::vector<std::string> wrapper;  // run the program under this command (strace)
	std::vector<std::string> environment;  // NAME=value, set for the program
	bool emptyArgv = false;         // argc 0: not even argv[0]
	bool ignoreSigpipe = false;     // the program starts with SIGPIPE ignored
	std::string input;              // fed through a pipe unless stdinFd is set
	int stdinFd = makePipe;
	int stdoutFd = makePipe;
	int stderrFd = makePipe;
	bool nonBlockingStdin = false;   // the pipes made for them
	bool nonBlockingStdout = false;
	bool nonBlockingStderr = false;
	std::size_t keepStdout = 0;     // read only this much of the pipe, then close it
	int readerPauseMs = 0;          // wait this long before reading standard output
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
		for (std::size_t done = 0; done < n;) {
			ssize_t written = write(fd, options.input.data() + at + done, n - done);
			if (written < 0 && errno == EAGAIN) {
				struct pollfd ready = {fd, POLLOUT, 0};
				poll(&ready, 1, -1);
				continue;
			}
			if (written <= 0) {
				close(fd);
				return;  // the program stopped reading
			}
			done += written;
		}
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

// A pipe; the end that the program gets is non-blocking if asked.
void MakePipe(int fds[2], bool nonBlocking, int programEnd)
{
	if (pipe2(fds, O_CLOEXEC) != 0)
		std::abort();
	if (nonBlocking)
		fcntl(fds[programEnd], F_SETFL, fcntl(fds[programEnd], F_GETFL) | O_NONBLOCK);
}

struct Child {
	pid_t pid;
	int in;   // write end of the program's standard input, or -1
	int out;  // read end of its standard output, or -1
	int err;  // read end of its standard error, or -1
};

Child Spawn(const Options &options)
{
	for (int fd : {options.stdinFd, options.stdoutFd, options.stderrFd})
		if (fd < 0 && fd != makePipe && fd != closedFd) {
			ADD_FAILURE() << "a fixture descriptor failed to open";
			std::abort();
		}
	signal(SIGPIPE, SIG_IGN);  // a program that quits early must not kill the feeder
	int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
	if (options.stdinFd == makePipe)
		MakePipe(in, options.nonBlockingStdin, 0);
	if (options.stdoutFd == makePipe)
		MakePipe(out, options.nonBlockingStdout, 1);
	if (options.stderrFd == makePipe)
		MakePipe(err, options.nonBlockingStderr, 1);

	pid_t pid = fork();
	if (pid == 0) {
		signal(SIGPIPE, options.ignoreSigpipe ? SIG_IGN : SIG_DFL);
		Redirect(options.stdinFd == makePipe ? in[0] : options.stdinFd, 0);
		Redirect(options.stdoutFd == makePipe ? out[1] : options.stdoutFd, 1);
		Redirect(options.stderrFd == makePipe ? err[1] : options.stderrFd, 2);
		for (const std::string &setting : options.environment)
			putenv(const_cast<char *>(setting.c_str()));
		std::vector<char *> argv;
		for (const std::string &word : options.wrapper)
			argv.push_back(const_cast<char *>(word.c_str()));
		if (!options.emptyArgv) {
			argv.push_back(const_cast<char *>(options.wrapper.empty() ? "noisyline" : NOISYLINE_BINARY));
			for (const std::string &arg : options.args)
				argv.push_back(const_cast<char *>(arg.c_str()));
		}
		argv.push_back(nullptr);
		if (!options.wrapper.empty()) {
			setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // the leak checker cannot run traced
			execvp(argv[0], argv.data());
		} else if (emulator.size() == 0) {
			execve(NOISYLINE_BINARY, argv.data(), environ);
		} else if (!options.emptyArgv) {  // the emulator hands the program argv[0] (-0)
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
	for (int fd : {in[0], out[1], err[1]})
		if (fd != -1)
			close(fd);
	return {pid, in[1], out[0], err[0]};
}

int Wait(pid_t pid)
{
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Result RunNoisyline(const Options &options)
{
	Result result = {};
	result.started = std::time(nullptr);
	Child child = Spawn(options);

	std::thread feeder;
	if (child.in != -1)
		feeder = std::thread(Feed, child.in, std::cref(options));
	if (options.readerPauseMs)
		std::this_thread::sleep_for(std::chrono::milliseconds(options.readerPauseMs));

	struct pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
	std::string *sinks[2] = {&result.out, &result.err};
	int open = (child.out != -1) + (child.err != -1);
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

	result.status = Wait(child.pid);
	result.ended = std::time(nullptr);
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

// The reports of the blocks that were relayed, as lengths; and the warnings.
struct Lines {
	std::vector<int> reported;
	std::vector<std::pair<int, int>> warnings;  // sent, length
	std::string last;
	bool whole = true;  // every line ends with its line end
};

Lines ReadLines(const std::string &err)
{
	Lines lines;
	std::istringstream stream(err);
	std::string line;
	while (std::getline(stream, line)) {
		int a, b, c;
		if (std::sscanf(line.c_str(), "noisyline: %d out of %d bits changed", &a, &b) == 2)
			lines.reported.push_back(b / 8);
		else if (std::sscanf(line.c_str(), "noisyline: warning, fwrite only sent %d of %d bytes%n", &a, &b,
		                     &c) == 2)
			lines.warnings.push_back({a, b});
		lines.last = line;
	}
	lines.whole = err.empty() || err.back() == '\n';
	return lines;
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
		std::vector<std::string> environment;
	} rows[] = {
	    {{"-p", "0.1"}, 0.1f, "0.100000", {}},
	    {{}, 0.001f, "0.001000", {}},       // the default rate
	    {{"-p", "2"}, 1.0f, "2.000000", {}},  // above 1 acts as 1
	    {{"-p", "-0.5"}, 0.0f, "-0.500000", {}},
	    {{"-p", "0.1"}, 0.1f, "0.100000", {"NOISYLINE_SEED="}},  // empty: the clock
	};
	for (const Row &row : rows) {
		Options options;
		options.args = row.args;
		options.environment = row.environment;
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

// NOISYLINE_SEED=t is the run that a clock reading second t gives, whatever
// the clock says now.
TEST(Seed, NoisylineSeedChoosesTheRun)
{
	struct Row {
		const char *text;
		unsigned seed;  // the same residue modulo 65536
	} rows[] = {
	    {"0", 0},
	    {"1", 1},
	    {"65535", 65535},
	    {"65536", 0},
	    {"65537", 1},
	    {"1638400001", 1},
	    {"1234567890123456789012345678901234567890", 2770},
	};
	const std::string input = RandomBytes(3000, 13);
	for (const Row &row : rows) {
		Options options;
		options.environment = {std::string("NOISYLINE_SEED=") + row.text};
		options.args = {"-p", "0.1"};
		options.input = input;
		Result result = RunNoisyline(options);
		Result expected = Expected(input, 0.1f, "0.100000", row.seed);
		EXPECT_EQ(result.status, 0) << row.text;
		EXPECT_TRUE(result.out == expected.out) << row.text;
		EXPECT_EQ(result.err, expected.err) << row.text;
	}
}

// A seed that is not a whole number stops the run before the rate line;
// the usage line and a refused rate still come first.
TEST(Seed, RefusedSeedStopsBeforeAnythingIsRead)
{
	struct Row {
		const char *text;
		std::vector<std::string> args;
		std::string line;  // all of standard error; empty: the seed's own refusal
	} rows[] = {
	    {"-1", {}, ""},
	    {"+1", {}, ""},
	    {" 1", {}, ""},
	    {"1 ", {}, ""},
	    {"0x10", {}, ""},
	    {"1.5", {}, ""},
	    {"1e3", {}, ""},
	    {"abc", {"-p", "0.5"}, ""},
	    {"abc", {"a", "b", "c"}, "Usage: noisyline [-p bit_error_rate] \n"},
	    {"abc", {"-p", "1e39"}, "noisyline: invalid bit error rate '1e39': the rate must be a finite number\n"},
	};
	for (const Row &row : rows) {
		Options options;
		options.environment = {std::string("NOISYLINE_SEED=") + row.text};
		options.args = row.args;
		options.stdinFd = FileWith(std::string(2000, 'z'));
		Result result = RunNoisyline(options);
		off_t consumed = lseek(options.stdinFd, 0, SEEK_CUR);
		close(options.stdinFd);
		std::string line = row.line.empty() ? std::string("noisyline: invalid NOISYLINE_SEED '") + row.text +
		                                          "': the seed must be a whole number\n"
		                                    : row.line;
		EXPECT_EQ(result.status, 1) << '"' << row.text << '"';
		EXPECT_EQ(result.err, line) << '"' << row.text << '"';
		EXPECT_EQ(result.out, "") << '"' << row.text << '"';
		EXPECT_EQ(consumed, 0) << '"' << row.text << "\": standard input was read";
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

// The program never takes the locale from the environment: under one whose
// decimal point is a comma, "0.5" is still one half.
TEST(CommandLine, TheRateReadsTheSameInAnyLocale)
{
	locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
	if (!german)
		GTEST_SKIP() << "no de_DE.UTF-8 locale here";
	freelocale(german);
	Options options;
	options.environment = {"LC_ALL=de_DE.UTF-8"};
	options.args = {"-p", "0.5"};
	options.input = std::string(1025, '\0');
	Result result = RunNoisyline(options);
	EXPECT_EQ(result.status, 0);
	ASSERT_EQ(result.err.substr(0, RateLine("0.500000").size()), RateLine("0.500000"));
	Lines lines = ReadLines(result.err);
	int changed = 0;
	EXPECT_EQ(std::sscanf(result.err.c_str() + RateLine("0.500000").size(),
	                      "noisyline: %d out of 8200 bits changed", &changed), 1);
	EXPECT_GT(changed, 3000);  // about half of 8200, not none
	EXPECT_TRUE(lines.whole);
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
	    {"stdin a directory", open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), makePipe, "",
	     "noisyline: error reading standard input: Is a directory\n"},
	    {"stdin closed", closedFd, makePipe, "", "noisyline: error reading standard input: Bad file descriptor\n"},
	    {"stdout /dev/full", makePipe, open("/dev/full", O_WRONLY | O_CLOEXEC), RandomBytes(3000, 5),
	     "noisyline: error writing standard output: No space left on device\n"},
	    {"stdout closed", makePipe, closedFd, RandomBytes(3000, 5),
	     "noisyline: error writing standard output: Bad file descriptor\n"},
	    {"stdout closed, nothing to write", makePipe, closedFd, "", ""},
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

	// What was reported before the end is all there, line by line.
	Lines lines = ReadLines(result.err);
	EXPECT_EQ(result.err.substr(0, RateLine("0.000000").size()), RateLine("0.000000"));
	EXPECT_FALSE(lines.reported.empty());
	EXPECT_TRUE(lines.whole);
}

TEST(Failures, ReaderThatQuitsWithSigpipeIgnoredEndsTheRun)
{
	Options options;
	options.args = {"-p", "0"};
	options.ignoreSigpipe = true;
	options.stdinFd = open("/dev/zero", O_RDONLY | O_CLOEXEC);
	options.keepStdout = 10;
	Result result = RunNoisyline(options);  // endless input: this would never end
	close(options.stdinFd);
	EXPECT_EQ(result.status, 1);
	EXPECT_EQ(result.out, std::string(10, '\0'));
	EXPECT_EQ(ReadLines(result.err).last, "noisyline: error writing standard output: Broken pipe");
}

// A small file system fills up: what reached the file is where the output
// stops, and the warnings account for every byte that is missing.
TEST(Failures, FullDiskLeavesAPrefixThatTheWarningsAccountFor)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "mounting a small tmpfs needs root";
	char mountPoint[] = "/tmp/noisyline-full-XXXXXX";
	ASSERT_NE(mkdtemp(mountPoint), nullptr);
	if (system(("mount -t tmpfs -o size=64k tmpfs " + std::string(mountPoint)).c_str()) != 0) {
		rmdir(mountPoint);
		GTEST_SKIP() << "cannot mount a tmpfs here";
	}
	std::string path = std::string(mountPoint) + "/out";

	Options options;
	options.args = {"-p", "0"};
	options.input = RandomBytes(300000, 7);
	options.stdoutFd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	Result result = RunNoisyline(options);
	close(options.stdoutFd);
	std::string written;
	{
		std::ifstream file(path, std::ios::binary);
		written.assign(std::istreambuf_iterator<char>(file), {});
	}
	EXPECT_EQ(system(("umount " + std::string(mountPoint)).c_str()), 0);
	rmdir(mountPoint);

	EXPECT_EQ(result.status, 1);
	ASSERT_LT(written.size(), options.input.size());
	EXPECT_EQ(written, options.input.substr(0, written.size()));
	Lines lines = ReadLines(result.err);
	std::size_t reported = 0, missing = 0;
	for (int length : lines.reported)
		reported += length;
	for (auto [sent, length] : lines.warnings)
		missing += length - sent;
	EXPECT_FALSE(lines.warnings.empty());
	EXPECT_EQ(missing, reported - written.size());
	EXPECT_EQ(lines.last, "noisyline: error writing standard output: No space left on device");
}

// Waiting is no failure: a non-blocking standard output or standard error
// whose reader pauses, a non-blocking standard input whose producer is slow.
TEST(Failures, NonBlockingEndsThatMustWaitLoseNothing)
{
	struct Row {
		const char *what;
		bool stdinNonBlocking, stdoutNonBlocking, stderrNonBlocking;
		std::size_t chunk;
		int chunkDelayMs, readerPauseMs;
	} rows[] = {
	    {"standard output, a reader that pauses", false, true, false, 0, 0, 300},
	    {"standard error, a reader that pauses", false, false, true, 0, 0, 500},
	    {"standard input, a slow producer", true, false, false, 700, 2, 0},
	};
	for (const Row &row : rows) {
		Options options;
		options.args = {"-p", "0"};
		// enough reports to fill a pipe on standard error
		options.input = RandomBytes(row.chunk ? 30000 : row.stderrNonBlocking ? 10 << 20 : 1000000, 8);
		options.nonBlockingStdin = row.stdinNonBlocking;
		options.nonBlockingStdout = row.stdoutNonBlocking;
		options.nonBlockingStderr = row.stderrNonBlocking;
		options.chunk = row.chunk;
		options.chunkDelayMs = row.chunkDelayMs;
		options.readerPauseMs = row.readerPauseMs;
		Result result = RunNoisyline(options);
		EXPECT_EQ(result.out, options.input) << row.what;
		EXPECT_EQ(result.status, 0) << row.what;
		Lines lines = ReadLines(result.err);
		EXPECT_TRUE(lines.warnings.empty()) << row.what;
		EXPECT_EQ(lines.reported.size(), (options.input.size() + 1024) / 1025) << row.what;
	}
}

// Report lines that cannot be written end the run with status 1, but the
// data still arrives whole.
TEST(Failures, LostReportLinesGiveStatusOne)
{
	int stuck[2];  // a non-blocking pipe that nobody reads
	ASSERT_EQ(pipe2(stuck, O_CLOEXEC | O_NONBLOCK), 0);
	struct Row {
		const char *what;
		int stderrFd;
	} rows[] = {
	    {"standard error /dev/full", open("/dev/full", O_WRONLY | O_CLOEXEC)},
	    {"standard error closed", closedFd},
	    {"standard error a pipe nobody reads", stuck[1]},
	};
	for (const Row &row : rows) {
		Options options;
		options.args = {"-p", "0"};
		options.input = RandomBytes(10 << 20, 9);  // more reports than a pipe holds
		options.stderrFd = row.stderrFd;
		Result result = RunNoisyline(options);
		EXPECT_EQ(result.status, 1) << row.what;
		EXPECT_TRUE(result.out == options.input) << row.what;
	}
	close(stuck[0]);
	close(stuck[1]);
	close(rows[0].stderrFd);
}

// A pseudo-terminal in raw mode, so that bytes pass as they are, with no
// line ends added: *master reads what is written to *device.
bool OpenRawTerminal(int *master, int *device)
{
	*master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0)
		return false;
	*device = open(ptsname(*master), O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (*device < 0)
		return false;
	struct termios mode;
	tcgetattr(*device, &mode);
	cfmakeraw(&mode);
	tcsetattr(*device, TCSANOW, &mode);
	return true;
}

// A producer that sends one block and waits: the consumer has that block
// while the producer is still there, on a pipe and on a terminal.
TEST(Flushing, ABlockReachesTheConsumerWhileTheProducerWaits)
{
	for (bool terminal : {false, true}) {
		int reader = -1, writer = -1;
		if (terminal) {
			ASSERT_TRUE(OpenRawTerminal(&reader, &writer));
		} else {
			int fds[2];
			ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
			reader = fds[0];
			writer = fds[1];
		}
		Options options;
		options.args = {"-p", "0"};
		options.stdoutFd = writer;
		Child child = Spawn(options);
		close(writer);

		std::string block = RandomBytes(1025, 10);
		ASSERT_EQ(write(child.in, block.data(), block.size()), 1025);
		std::string arrived;
		while (arrived.size() < block.size()) {
			struct pollfd ready = {reader, POLLIN, 0};
			ASSERT_EQ(poll(&ready, 1, 20000), 1) << "the block did not arrive; terminal " << terminal;
			char buffer[2048];
			ssize_t n = read(reader, buffer, sizeof buffer);
			ASSERT_GT(n, 0);
			arrived.append(buffer, n);
		}
		EXPECT_EQ(arrived, block) << "terminal " << terminal;

		close(child.in);
		close(child.err);
		EXPECT_EQ(Wait(child.pid), 0);
		close(reader);
	}
}

// Reported blocks go out together when the input does not keep the relay
// waiting, but one by one on a terminal.  Seen in the program's own writes.
TEST(Flushing, ATerminalGetsEachBlockAsItIsRelayed)
{
	if (emulator.size() != 0)
		GTEST_SKIP() << "strace would trace the emulator, not the program";
	if (system("strace -V >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "no strace here";
	for (bool terminal : {false, true}) {
		int sink = -1, device = -1;
		if (terminal)
			ASSERT_TRUE(OpenRawTerminal(&sink, &device));
		else
			device = sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
		ASSERT_GE(device, 0);
		char log[] = "/tmp/noisyline-strace-XXXXXX";
		close(mkstemp(log));
		std::thread drain([sink, terminal] {
			char buffer[4096];
			while (terminal && read(sink, buffer, sizeof buffer) > 0)
				;
		});

		Options options;
		options.wrapper = {"strace", "-o", log, "-e", "trace=write", "-e", "signal=none"};
		options.args = {"-p", "0"};
		options.stdinFd = FileWith(RandomBytes(3000, 11));
		options.stdoutFd = device;
		Result result = RunNoisyline(options);
		close(options.stdinFd);
		close(device);
		drain.join();
		if (terminal)
			close(sink);

		std::ifstream traced(log);
		std::string line, writes;
		while (std::getline(traced, line))
			if (line.rfind("write(1,", 0) == 0)
				writes += line.substr(line.rfind('=') + 2) + " ";
		unlink(log);
		EXPECT_EQ(result.status, 0);
		EXPECT_EQ(writes, terminal ? "1025 1025 950 " : "3000 ") << "terminal " << terminal;
	}
}

// Interrupted calls and calls that would block, injected into the real
// program's reads and writes of its input and output files, lose nothing.
TEST(Failures, InterruptedCallsAreRetried)
{
	if (emulator.size() != 0)
		GTEST_SKIP() << "strace would trace the emulator, not the program";
	if (system("strace -V >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "no strace here";
	char in[] = "/tmp/noisyline-in-XXXXXX", out[] = "/tmp/noisyline-out-XXXXXX";
	int inFd = mkstemp(in), outFd = mkstemp(out);
	ASSERT_GE(inFd, 0);
	ASSERT_GE(outFd, 0);
	const std::string input = RandomBytes(300000, 12);
	ASSERT_EQ(write(inFd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
	for (const char *inject : {"inject=read:error=EINTR:when=1", "inject=read:error=EAGAIN:when=2",
	                           "inject=write:error=EINTR:when=1+2", "inject=write:error=EAGAIN:when=3"}) {
		Options options;
		options.wrapper = {"strace", "-o", "/dev/null", "-P", in, "-P", out, "-e", inject};
		options.args = {"-p", "0"};
		options.stdinFd = open(in, O_RDONLY | O_CLOEXEC);
		options.stdoutFd = open(out, O_WRONLY | O_TRUNC | O_CLOEXEC);
		Result result = RunNoisyline(options);
		close(options.stdinFd);
		close(options.stdoutFd);
		std::ifstream file(out, std::ios::binary);
		std::string written(std::istreambuf_iterator<char>(file), {});
		EXPECT_EQ(result.status, 0) << inject;
		EXPECT_TRUE(written == input) << inject;
		EXPECT_TRUE(ReadLines(result.err).warnings.empty()) << inject;
	}
	close(inFd);
	close(outFd);
	unlink(in);
	unlink(out);
}

}  // namespace
