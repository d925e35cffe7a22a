// End to end: the built program, run through real pipes and files.
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "injector.h"
#include "messages.h"
#include "report_lines.h"
#include "run_program.h"

namespace {

std::string RateLine(const char *rate)
{
	return std::string("noisyline: Using bit error rate of  ") + rate + "\n";
}

std::string Report(int changed, int bytes)
{
	return "noisyline: " + std::to_string(changed) + " out of " + std::to_string(bytes * 8) +
	       " bits changed\n";
}

// The arguments, each quoted, for a message.
std::string Label(const std::vector<std::string> &args)
{
	std::string label = "arguments";
	for (const std::string &arg : args)
		label += " '" + arg + "'";
	return label;
}

testing::AssertionResult BeginsWith(const std::string &text, const std::string &start)
{
	if (text.compare(0, start.size(), start) == 0)
		return testing::AssertionSuccess();
	return testing::AssertionFailure() << "does not begin with \"" << start << "\":\n" << text;
}

// The program's writes to standard output and standard error in a trace
// that strace -e trace=write wrote, as "descriptor:size " in order.
std::string TracedWrites(const std::string &log)
{
	std::istringstream traced(ReadFile(log));
	std::string line, writes;
	while (std::getline(traced, line))
		if (line.rfind("write(1,", 0) == 0 || line.rfind("write(2,", 0) == 0)
			writes += line.substr(6, 1) + ":" + line.substr(line.rfind('=') + 2) + " ";
	return writes;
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
	int terminal, device;
	ASSERT_TRUE(OpenTerminal(&terminal, &device, false));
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
	options.in = Given(device);
	Result result = RunNoisyline(options);
	typist.join();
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
	ReportLines lines = ReadReportLines(result.err);
	EXPECT_EQ(lines.reported.size(), 10u);
	EXPECT_EQ(lines.changed, differing);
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

// Which arguments give the rate, and what the rate line says.  How the
// rate's text is read is the unit table's (rate_test).
TEST(CommandLine, WhichArgumentsGiveTheRate)
{
	struct Row {
		std::vector<std::string> args;
		std::string firstLine;  // of standard error
	} rows[] = {
	    {{}, RateLine("0.001000")},
	    {{"-p"}, RateLine("0.001000")},
	    {{"-p0.1"}, RateLine("0.001000")},
	    {{"-p", "0.5"}, RateLine("0.500000")},
	    {{"-pxyz", "0.25"}, RateLine("0.250000")},
	    {{"-P", "0.25"}, RateLine("0.001000")},
	    {{"-", "0.25"}, RateLine("0.001000")},
	    {{"-p", "-0.5"}, RateLine("-0.500000")},
	    {{"-p", "7"}, RateLine("7.000000")},
	    {{"-p", "abc"}, RateLine("0.001000")},
	};
	const std::string input(2000, 'z');
	for (const Row &row : rows) {
		Options options;
		options.args = row.args;
		options.input = input;
		Result result = RunNoisyline(options);
		EXPECT_EQ(result.status, 0) << Label(row.args);
		EXPECT_TRUE(BeginsWith(result.err, row.firstLine)) << Label(row.args);
		EXPECT_EQ(result.out.size(), input.size()) << Label(row.args);
	}
}

// A command line, a rate or a seed that is refused stops the run with one
// line and status 1, before anything is read: the usage line comes first,
// then the rate's refusal, then the seed's.  (NOISYLINE_KERNEL's refusals,
// which come after them, are path_test.sh's.)
TEST(CommandLine, RefusalsStopBeforeAnythingIsRead)
{
	const std::string usage = "Usage: noisyline [-p bit_error_rate] \n";
	auto rate = [](const std::string &text) {
		return "noisyline: invalid bit error rate '" + text + "': the rate must be a finite number\n";
	};
	auto seed = [](const std::string &text) {
		return "noisyline: invalid NOISYLINE_SEED '" + text + "': the seed must be a whole number\n";
	};
	struct Row {
		std::vector<std::string> args;
		const char *seed;  // NOISYLINE_SEED, when not null
		std::string line;  // all of standard error
	} rows[] = {
	    {{"-p", "1e39"}, nullptr, rate("1e39")},
	    {{"-p", "-1e39"}, nullptr, rate("-1e39")},
	    {{"-p", "0.1", "x"}, nullptr, usage},
	    {{"a", "b", "c"}, nullptr, usage},
	    {{"-p", "1e39", "x"}, nullptr, usage},
	    {{}, "-1", seed("-1")},
	    {{}, "+1", seed("+1")},
	    {{}, " 1", seed(" 1")},
	    {{}, "1 ", seed("1 ")},
	    {{}, "0x10", seed("0x10")},
	    {{}, "1.5", seed("1.5")},
	    {{}, "1e3", seed("1e3")},
	    {{"-p", "0.5"}, "abc", seed("abc")},
	    {{"a", "b", "c"}, "abc", usage},
	    {{"-p", "1e39"}, "abc", rate("1e39")},
	};
	for (const Row &row : rows) {
		std::string label = Label(row.args) + (row.seed ? std::string(", NOISYLINE_SEED '") + row.seed + "'" : "");
		Options options;
		options.args = row.args;
		if (row.seed)
			options.environment = {std::string("NOISYLINE_SEED=") + row.seed};
		options.in = Given(FileWith(std::string(2000, 'z')));
		Result result = RunNoisyline(options);
		EXPECT_EQ(result.status, 1) << label;
		EXPECT_EQ(result.err, row.line) << label;
		EXPECT_EQ(result.out, "") << label;
		EXPECT_EQ(result.inOffset, 0) << label << ": standard input was read";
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
	EXPECT_TRUE(BeginsWith(result.err, RateLine("0.500000")));
	ReportLines lines = ReadReportLines(result.err);
	EXPECT_EQ(lines.reported, std::vector<int>{1025});
	EXPECT_GT(lines.changed, 3000);  // about half of 8200, not none
	EXPECT_TRUE(lines.whole);
}

TEST(CommandLine, EmptyArgumentVectorUsesTheProgramName)
{
	if (Emulated())
		GTEST_SKIP() << "an emulator cannot start a program with no argv[0]";
	Options options;
	options.emptyArgv = true;
	options.input = "abc";
	Result result = RunNoisyline(options);
	EXPECT_TRUE(BeginsWith(result.err, RateLine("0.001000")));
	EXPECT_EQ(result.out.size(), 3u);
	EXPECT_EQ(result.status, 0);
}

// A producer that sends one block and waits: the consumer has that block
// while the producer is still there, on a pipe and on a terminal.
TEST(Flushing, ABlockReachesTheConsumerWhileTheProducerWaits)
{
	for (bool terminal : {false, true}) {
		int reader = -1, writer = -1;
		if (terminal) {
			ASSERT_TRUE(OpenTerminal(&reader, &writer, true));
		} else {
			int fds[2];
			ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
			reader = fds[0];
			writer = fds[1];
		}
		Options options;
		options.args = {"-p", "0"};
		options.out = Given(writer);
		Child child = Spawn(options);

		std::string block = RandomBytes(1025, 10);
		ASSERT_EQ(write(child.in, block.data(), block.size()), 1025);
		EXPECT_EQ(ReadAtLeast(reader, block.size()), block) << "terminal " << terminal;
		// and so has its report, which went out first
		const std::string expected = RateLine("0.000000") + Report(0, 1025);
		EXPECT_EQ(ReadAtLeast(child.err, expected.size()), expected) << "terminal " << terminal;

		close(child.in);
		close(child.err);
		EXPECT_EQ(Wait(child.pid), 0);
		close(reader);
	}
}

// Reported blocks go out together when the input does not keep the relay
// waiting, after their reports, which go out together too; on a terminal,
// each block goes out after its own report.  Seen in the program's own
// writes: descriptor and size.
TEST(Flushing, ATerminalGetsEachBlockAsItIsRelayed)
{
	for (bool terminal : {false, true}) {
		TempFile log;
		Options options;
		if (!Traced(&options, log.path, {"-e", "trace=write", "-e", "signal=none"}))
			return;
		int sink = -1, device = -1;
		if (terminal)
			ASSERT_TRUE(OpenTerminal(&sink, &device, true));
		else
			device = open("/dev/null", O_WRONLY | O_CLOEXEC);
		ASSERT_GE(device, 0);
		std::thread drain([sink] {
			char buffer[4096];
			while (sink >= 0 && read(sink, buffer, sizeof buffer) > 0)
				;
		});

		options.args = {"-p", "0"};
		options.in = Given(FileWith(RandomBytes(3000, 11)));
		options.out = Given(device);
		Result result = RunNoisyline(options);
		drain.join();
		if (terminal)
			close(sink);

		std::string writes = TracedWrites(log.path);
		EXPECT_EQ(result.status, 0);
		// Traced, the program is called by its path.
		const std::size_t name = std::strlen(NOISYLINE_BINARY);
		const std::string rate = "2:" + std::to_string(name + RateLine("0.000000").size() - 9) + " ";
		const std::size_t reportSize = name + Report(0, 1025).size() - 9;  // so is 950's
		const std::string report = "2:" + std::to_string(reportSize) + " ";
		EXPECT_EQ(writes, terminal ? rate + report + "1:1025 " + report + "1:1025 " + report + "1:950 "
		                           : rate + "2:" + std::to_string(3 * reportSize) + " 1:3000 ")
		    << "terminal " << terminal;
	}
}

// The reports of a lap share one write: a million bytes from a file take a
// handful of writes on standard error, not one per block.
TEST(Flushing, ALapsReportsShareOneWrite)
{
	TempFile log;
	Options options;
	// called by the short name that it usually is
	if (!Traced(&options, log.path, {"-e", "trace=write", "-e", "signal=none"}, "noisyline"))
		return;
	options.args = {"-p", "0.001"};
	options.in = Given(FileWith(RandomBytes(1000000, 14)));
	options.out = Given(open("/dev/null", O_WRONLY | O_CLOEXEC));
	Result result = RunNoisyline(options);
	std::istringstream writes(TracedWrites(log.path));
	int errorWrites = 0;
	for (std::string write; writes >> write;)
		errorWrites += write[0] == '2';
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(ReadReportLines(result.err).reported.size(), 976u);  // every line there
	EXPECT_LE(errorWrites, 20);  // the rate line and 16 laps
}

// With both streams into one file, each lap's reports stand before its
// bytes, exactly where one report per write would have put them.
TEST(Flushing, BothStreamsIntoOneFileKeepTheirOrder)
{
	TempFile both;
	const std::string input = RandomBytes(3 * 63 * 1025 + 5000, 15);
	Options options;
	options.environment = {"NOISYLINE_SEED=7"};
	options.args = {"-p", "0.01"};
	options.in = Given(FileWith(input));
	options.out = options.err = Given(both.Open(O_WRONLY));
	Result result = RunNoisyline(options);
	std::string written = both.Contents();

	Result expected = Expected(input, 0.01f, "0.010000", 7);
	std::istringstream reports(expected.err);
	std::string order, line;
	std::getline(reports, line);
	order = line + "\n";  // the rate line
	for (std::size_t lap = 0; lap < input.size(); lap += 63 * 1025) {
		for (std::size_t block = lap; block < input.size() && block < lap + 63 * 1025; block += 1025) {
			std::getline(reports, line);
			order += line + "\n";
		}
		order += expected.out.substr(lap, 63 * 1025);
	}
	EXPECT_EQ(result.status, 0);
	EXPECT_TRUE(written == order) << written.size() << " bytes, not " << order.size();
}

TEST(Failures, EndWithAMessageAndStatusOne)
{
	struct Row {
		const char *what;
		Stream in, out;
		std::string input;
		std::string lastLine;  // "" when the run succeeds
	} rows[] = {
	    {"stdin a directory", Given(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), {}, "",
	     "noisyline: error reading standard input: Is a directory\n"},
	    {"stdin closed", Closed(), {}, "", "noisyline: error reading standard input: Bad file descriptor\n"},
	    {"stdout /dev/full", {}, Given(open("/dev/full", O_WRONLY | O_CLOEXEC)), RandomBytes(3000, 5),
	     "noisyline: error writing standard output: No space left on device\n"},
	    {"stdout closed", {}, Closed(), RandomBytes(3000, 5),
	     "noisyline: error writing standard output: Bad file descriptor\n"},
	    {"stdout closed, nothing to write", {}, Closed(), "", ""},
	};
	for (const Row &row : rows) {
		Options options;
		options.in = row.in;
		options.out = row.out;
		options.input = row.input;
		Result result = RunNoisyline(options);
		EXPECT_EQ(result.status, row.lastLine.empty() ? 0 : 1) << row.what;
		std::string tail = result.err.substr(result.err.size() - std::min(result.err.size(), row.lastLine.size()));
		EXPECT_EQ(tail, row.lastLine) << row.what << "; stderr:\n" << result.err;
		EXPECT_TRUE(BeginsWith(result.err, RateLine("0.001000"))) << row.what;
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
	ReportLines lines = ReadReportLines(result.err);
	EXPECT_TRUE(BeginsWith(result.err, RateLine("0.000000")));
	EXPECT_FALSE(lines.reported.empty());
	EXPECT_TRUE(lines.whole);
}

TEST(Failures, ReaderThatQuitsWithSigpipeIgnoredEndsTheRun)
{
	Options options;
	options.args = {"-p", "0"};
	options.ignoreSigpipe = true;
	options.in = Given(open("/dev/zero", O_RDONLY | O_CLOEXEC));
	options.keepStdout = 10;
	Result result = RunNoisyline(options);  // endless input: this would never end
	EXPECT_EQ(result.status, 1);
	EXPECT_EQ(result.out, std::string(10, '\0'));
	EXPECT_EQ(ReadReportLines(result.err).last, "noisyline: error writing standard output: Broken pipe");
}

// A small file system fills up: what reached the file is where the output
// stops, and the warnings account for every byte that is missing.
TEST(Failures, FullDiskLeavesAPrefixThatTheWarningsAccountFor)
{
	Tmpfs full("64k");
	if (!full.mounted)
		GTEST_SKIP() << "cannot mount a small tmpfs here (root can)";
	std::string path = full.path + "/out";

	Options options;
	options.args = {"-p", "0"};
	options.input = RandomBytes(300000, 7);
	options.out = Given(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
	Result result = RunNoisyline(options);
	std::string written = ReadFile(path);

	EXPECT_EQ(result.status, 1);
	ASSERT_LT(written.size(), options.input.size());
	EXPECT_EQ(written, options.input.substr(0, written.size()));
	ReportLines lines = ReadReportLines(result.err);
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
		Stream in, out, err;
		std::size_t input;  // enough reports to fill a pipe on standard error
		std::size_t chunk;
		int chunkDelayMs, readerPauseMs;
	} rows[] = {
	    // longer than standard error's stall bound: the data waits as long as it takes
	    {"standard output, a reader that pauses", {}, NonBlockingPipe(), {}, 1000000, 0, 0, 2500},
	    {"standard error, a reader that pauses", {}, {}, NonBlockingPipe(), 10 << 20, 0, 0, 500},
	    {"standard input, a slow producer", NonBlockingPipe(), {}, {}, 30000, 700, 2, 0},
	};
	for (const Row &row : rows) {
		Options options;
		options.args = {"-p", "0"};
		options.input = RandomBytes(row.input, 8);
		options.in = row.in;
		options.out = row.out;
		options.err = row.err;
		options.chunk = row.chunk;
		options.chunkDelayMs = row.chunkDelayMs;
		options.readerPauseMs = row.readerPauseMs;
		Result result = RunNoisyline(options);
		EXPECT_EQ(result.out, options.input) << row.what;
		EXPECT_EQ(result.status, 0) << row.what;
		ReportLines lines = ReadReportLines(result.err);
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
		Stream err;
	} rows[] = {
	    {"standard error /dev/full", Given(open("/dev/full", O_WRONLY | O_CLOEXEC))},
	    {"standard error closed", Closed()},
	    {"standard error a pipe nobody reads", Given(stuck[1])},
	};
	for (const Row &row : rows) {
		Options options;
		options.args = {"-p", "0"};
		options.input = RandomBytes(10 << 20, 9);  // more reports than a pipe holds
		options.err = row.err;
		Result result = RunNoisyline(options);
		EXPECT_EQ(result.status, 1) << row.what;
		EXPECT_TRUE(result.out == options.input) << row.what;
	}
	close(stuck[0]);
}

// A reader of the reports that stops reading holds the data up once, by
// the bound of standard error's wait, not once for every lap: a short line
// that fits into the last room of the pipe after the wait ran out shows
// nothing of the reader.  Counted in the program's traced polls, with
// names and rates whose lines came to fit so.
TEST(Failures, AReaderOfTheReportsThatStopsReadingHoldsTheDataUpOnce)
{
	struct Row {
		const char *name, *rate;
	} rows[] = {{"nl", "0.0001"}, {"noisyline", "0.01"}};
	for (const Row &row : rows) {
		TempFile log;
		Options options;
		// only the calls traced stop the program
		if (!Traced(&options, log.path, {"-f", "--seccomp-bpf", "-e", "trace=poll", "-e", "signal=none"}, row.name))
			return;
		int stuck[2];  // a non-blocking pipe that nobody reads
		ASSERT_EQ(pipe2(stuck, O_CLOEXEC | O_NONBLOCK), 0);
		options.args = {"-p", row.rate};
		options.in = Given(FileWith(RandomBytes(4 << 20, 19)));  // twice the reports that the pipe holds
		options.out = Given(open("/dev/null", O_WRONLY | O_CLOEXEC));
		options.err = Given(stuck[1]);
		Result result = RunNoisyline(options);
		close(stuck[0]);

		std::istringstream trace(ReadFile(log.path));
		int stalls = 0;
		for (std::string line; std::getline(trace, line);)
			stalls += line.find("fd=2, events=POLLOUT}], 1, " + std::to_string(noisyline::diagnosticsStallMs) + ")") !=
			          std::string::npos;
		EXPECT_EQ(result.status, 1) << row.name << ", rate " << row.rate;
		EXPECT_EQ(stalls, 1) << row.name << ", rate " << row.rate;
	}
}

// Only the data's own reader can stop the data: when the reader of the
// reports goes away, from the start or after a line, the data still
// arrives whole and the status is 1, whatever SIGPIPE's action.
TEST(Failures, AGoneReaderOfTheReportsCostsOnlyTheReports)
{
	for (bool ignoreSigpipe : {false, true})
		for (std::size_t reads : {0, 60}) {
			int fds[2];
			ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
			std::thread reader([fds, reads] {
				char buffer[64];
				for (std::size_t got = 0; got < reads;) {  // head -1, roughly
					ssize_t n = read(fds[0], buffer, std::min(sizeof buffer, reads - got));
					if (n <= 0)
						break;
					got += n;
				}
				close(fds[0]);
			});
			if (reads == 0)
				reader.join();
			Options options;
			options.args = {"-p", "0.01"};
			options.ignoreSigpipe = ignoreSigpipe;
			options.input = RandomBytes(10 << 20, 16);  // more reports than the pipe holds
			options.err = Given(fds[1]);
			Result result = RunNoisyline(options);
			if (reader.joinable())
				reader.join();
			std::string what = std::string(ignoreSigpipe ? "SIGPIPE ignored" : "SIGPIPE default") +
			                   ", the reader leaves after " + std::to_string(reads) + " bytes";
			EXPECT_EQ(result.status, 1) << what;
			EXPECT_EQ(result.out.size(), options.input.size()) << what;
		}
}

enum FileKind { regularFile, blockDevice };

class InputThatIsOutput : public testing::TestWithParam<FileKind> {};

// Standard input and output one file that gives back what was written to
// it, a regular file or a block device: appending to it, or writing beyond
// where it is read, would read back the output (forever, in a file), and
// one position for both would write each lap over input not yet read; that
// is refused before anything is read or written.  Corrupting it in place,
// the writer at or behind the reader, works.
TEST_P(InputThatIsOutput, IsRefusedUnlessTheWriterFollowsTheReader)
{
	const std::string input = RandomBytes(260 * 512, 17);  // two laps and more, in whole sectors
	struct Row {
		const char *what;
		int outFlags;  // 0: standard output is standard input's descriptor
		off_t inAt, outAt;
		bool refused;
	} rows[] = {
	    {"<f >>f", O_WRONLY | O_APPEND, 0, 0, true},
	    {"the writer beyond the reader", O_WRONLY, 0, 100, true},
	    {"<>f >&0, one position for both", 0, 0, 0, true},
	    {"<f 1<>f, in place", O_RDWR, 0, 0, false},
	    {"the writer behind the reader", O_WRONLY, 2000, 0, false},
	};
	for (const Row &row : rows) {
		TempFile file(input);
		std::optional<LoopDevice> device;
		std::string path = file.path;
		if (GetParam() == blockDevice) {
			device.emplace(file.path);
			if (device->path.empty())
				GTEST_SKIP() << "no loop device here (root can set one up)";
			path = device->path;
		}
		Options options;
		options.environment = {"NOISYLINE_SEED=3"};
		options.args = {"-p", "0.1"};
		options.in = Given(open(path.c_str(), (row.outFlags ? O_RDONLY : O_RDWR) | O_CLOEXEC));
		options.out = Given(row.outFlags ? open(path.c_str(), row.outFlags | O_CLOEXEC) : dup(options.in.fd));
		lseek(options.in.fd, row.inAt, SEEK_SET);
		lseek(options.out.fd, row.outAt, SEEK_SET);
		// Should the refusal fail, the run ends at 10 MB, not at a full disk.
		struct rlimit limit;
		getrlimit(RLIMIT_FSIZE, &limit);
		struct rlimit bounded = {10 << 20, limit.rlim_max};
		setrlimit(RLIMIT_FSIZE, &bounded);
		Result result = RunNoisyline(options);
		setrlimit(RLIMIT_FSIZE, &limit);
		std::string after = ReadFile(path);

		if (row.refused) {
			EXPECT_EQ(result.status, 1) << row.what;
			EXPECT_EQ(result.err, "noisyline: input file is output file\n") << row.what;
			EXPECT_EQ(result.inOffset, row.inAt) << row.what << ": standard input was read";
			EXPECT_TRUE(after == input) << row.what << ": the file changed";
		} else {
			std::string rest = input.substr(row.inAt);
			Result expected = Expected(rest, 0.1f, "0.100000", 3);
			EXPECT_EQ(result.status, 0) << row.what;
			EXPECT_EQ(result.err, expected.err) << row.what;
			EXPECT_TRUE(after == expected.out + input.substr(expected.out.size())) << row.what;
		}
	}
}

// A file is the same only on the same file system: the files of two tmpfs
// mounts that both have inode 2 are two, and one is appended to the other.
TEST(Failures, FilesOfTwoFileSystemsAreTwoWhateverTheirInodes)
{
	Tmpfs first("64k"), second("64k");
	if (!first.mounted || !second.mounted)
		GTEST_SKIP() << "cannot mount a small tmpfs here (root can)";
	const std::string input = RandomBytes(3000, 20);
	TempFile in(input, first.path), out("before\n", second.path);
	struct stat a, b;
	ASSERT_EQ(stat(in.path.c_str(), &a), 0);
	ASSERT_EQ(stat(out.path.c_str(), &b), 0);
	if (a.st_ino != b.st_ino)
		GTEST_SKIP() << "the files of two new tmpfs mounts have inodes " << a.st_ino << " and " << b.st_ino;
	Options options;
	options.environment = {"NOISYLINE_SEED=3"};
	options.args = {"-p", "0.1"};
	options.in = Given(in.Open(O_RDONLY));
	options.out = Given(out.Open(O_WRONLY | O_APPEND));
	Result result = RunNoisyline(options);
	Result expected = Expected(input, 0.1f, "0.100000", 3);
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.err, expected.err);
	EXPECT_TRUE(out.Contents() == "before\n" + expected.out);
}

INSTANTIATE_TEST_SUITE_P(Failures, InputThatIsOutput, testing::Values(regularFile, blockDevice),
                         [](const testing::TestParamInfo<FileKind> &kind) {
	                         return kind.param == regularFile ? "RegularFile" : "BlockDevice";
                         });

// System calls of the real program on its input and output files, made to
// fail: interrupted calls and calls that would block lose nothing, and the
// close of standard output is checked, since a file system may report a
// failure only then: that is a failed write, an interrupted close is not.
TEST(Failures, InjectedFailuresOfTheFilesCalls)
{
	const std::string input = RandomBytes(300000, 12);
	TempFile in(input);
	const std::string lastReport = Report(0, static_cast<int>(input.size() % 1025));
	struct Row {
		const char *inject;
		int status;
		std::string last;  // line, as the program called noisyline writes it
	} rows[] = {
	    {"inject=read:error=EINTR:when=1", 0, lastReport},
	    {"inject=read:error=EAGAIN:when=2", 0, lastReport},
	    {"inject=write:error=EINTR:when=1+2", 0, lastReport},
	    {"inject=write:error=EAGAIN:when=3", 0, lastReport},
	    {"inject=close:error=EIO", 1, "noisyline: error writing standard output: Input/output error\n"},
	    {"inject=close:error=EINTR", 0, lastReport},
	};
	for (const Row &row : rows) {
		TempFile out;
		Options options;
		if (!Traced(&options, "/dev/null", {"-P", in.path, "-P", out.path, "-e", row.inject}))
			return;
		options.args = {"-p", "0"};
		options.in = Given(in.Open(O_RDONLY));
		options.out = Given(out.Open(O_WRONLY));
		Result result = RunNoisyline(options);
		// Traced, the program is called by its path.
		ReportLines lines = ReadReportLines(result.err, NOISYLINE_BINARY);
		EXPECT_EQ(result.status, row.status) << row.inject;
		EXPECT_EQ(lines.last + "\n", NOISYLINE_BINARY + row.last.substr(std::strlen("noisyline"))) << row.inject;
		EXPECT_TRUE(out.Contents() == input) << row.inject;
		EXPECT_TRUE(lines.warnings.empty()) << row.inject;
	}
}

}  // namespace
