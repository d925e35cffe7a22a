// The relay against a fake descriptor layer whose every call does what the
// test's script says.
#include "relay.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "injector.h"
#include "report_lines.h"

namespace {

using noisyline::blockSize;

constexpr std::size_t bufferBytes = noisyline::bufferBlocks * noisyline::blockSize;

// What one call of the fake does: fails with an errno, or moves at most so
// many bytes (a poll: is ready if that is not 0); for so many calls.
struct Step {
	int errnum;
	std::size_t most;
	int times;
};

constexpr Step Fails(int errnum, int times = 1)
{
	return {errnum, 0, times};
}

constexpr Step Moves(std::size_t most = SIZE_MAX, int times = 1)
{
	return {0, most, times};
}

constexpr Step notReady = Moves(0);

// The calls of one kind on one end, in order; the last step goes on for
// every call after it.  No steps: every call moves all it is asked.
using Script = std::vector<Step>;

// One end of the fake: standard input delivers data; standard output and
// standard error collect what is written to them.
struct FakeEnd {
	Script reads = {}, writes = {}, polls = {};
	std::string data = {};
	std::size_t at = 0;  // input: how much has been read
	int readCalls = 0, writeCalls = 0, pollCalls = 0;
	std::vector<int> pollTimeouts = {};
	std::vector<std::string> pieces = {};  // output: what each write took
};

struct Fake {
	FakeEnd in = {}, out = {}, err = {};
	std::string log = {};  // "r" and "w" with their counts, in order: "r2050 w2050 "
	bool failedWrite = false;
	int readsAfterFailedWrite = 0;
};

Fake *current;  // the fake of the test that runs

FakeEnd *EndOf(int fd)
{
	return fd == 0 ? &current->in : fd == 1 ? &current->out : &current->err;
}

// What the next call of a script moves, out of size, or -1 with errno set.
ssize_t Next(const Script &script, int *calls, std::size_t size)
{
	int call = (*calls)++;
	Step step = Moves();
	for (const Step &each : script) {
		step = each;
		if (call < each.times)
			break;
		call -= each.times;
	}
	if (step.errnum) {
		errno = step.errnum;
		return -1;
	}
	return static_cast<ssize_t>(std::min(size, step.most));
}

void Log(char call, ssize_t n)
{
	current->log += call;
	current->log += std::to_string(n);
	current->log += ' ';
}

ssize_t FakeRead(int fd, void *data, std::size_t size)
{
	FakeEnd *end = EndOf(fd);
	if (current->failedWrite)
		current->readsAfterFailedWrite++;
	ssize_t n = Next(end->reads, &end->readCalls, std::min(size, end->data.size() - end->at));
	if (n > 0) {
		std::memcpy(data, end->data.data() + end->at, n);
		end->at += n;
		Log('r', n);
	}
	return n;
}

ssize_t FakeWrite(int fd, const void *data, std::size_t size)
{
	FakeEnd *end = EndOf(fd);
	ssize_t n = Next(end->writes, &end->writeCalls, size);
	if (n > 0) {
		end->data.append(static_cast<const char *>(data), n);
		end->pieces.emplace_back(static_cast<const char *>(data), n);
	}
	if (fd == 1 && n > 0)
		Log('w', n);
	if (fd == 1 && n < 0 && errno != EINTR && errno != EAGAIN)
		current->failedWrite = true;
	return n;
}

int FakePoll(struct pollfd *fds, nfds_t, int timeoutMs)
{
	FakeEnd *end = EndOf(fds[0].fd);
	end->pollTimeouts.push_back(timeoutMs);
	ssize_t ready = Next(end->polls, &end->pollCalls, 1);
	if (ready >= 0)
		fds[0].revents = ready ? fds[0].events : 0;
	return static_cast<int>(ready);
}

const noisyline::SystemCalls fakeCalls = {FakeRead, FakeWrite, FakePoll};

struct Outcome {
	noisyline::RelayErrors errors;
	bool reportLost;
	std::vector<int> reported;                  // block lengths
	std::vector<std::pair<int, int>> warnings;  // sent, length
};

// Every test relays through a fake of its own, fake, which the fake calls
// reach through current.  A run starts the fake afresh, as it is given.
class RelayBlocks : public testing::Test {
protected:
	void SetUp() override { current = &fake; }
	void TearDown() override { current = nullptr; }

	// Relays the fake's input at rate 0 under the program name given;
	// returns whether a line was lost.
	bool RelayNamed(Fake start, const char *name)
	{
		fake = std::move(start);
		noisyline::Diagnostics diagnostics = noisyline::DiagnosticsOn(2, name, &fakeCalls);
		noisyline::RelayBlocks(FakeStreams(&diagnostics, false), 0.0f);
		return diagnostics.lost;
	}

	// Relays n random bytes and reads back what the relay said.
	Outcome Relay(Fake start, std::size_t n, float bitErrorRate = 0.0f, bool eachBlock = false)
	{
		fake = std::move(start);
		std::mt19937 random(n);
		fake.in.data.resize(n);
		for (char &c : fake.in.data)
			c = static_cast<char>(random());
		noisyline::Diagnostics diagnostics = noisyline::DiagnosticsOn(2, "nl", &fakeCalls);
		Outcome run = {noisyline::RelayBlocks(FakeStreams(&diagnostics, eachBlock), bitErrorRate), diagnostics.lost,
		               {}, {}};
		ReportLines lines = ReadReportLines(fake.err.data, "nl");
		for (const std::string &line : lines.others)
			ADD_FAILURE() << "unexpected line: " << line;
		run.reported = lines.reported;
		run.warnings = lines.warnings;
		return run;
	}

	Fake fake;

private:
	static noisyline::Streams FakeStreams(noisyline::Diagnostics *diagnostics, bool eachBlock)
	{
		return {.in = 0,
		        .out = 1,
		        .eachBlock = eachBlock,
		        .calls = &fakeCalls,
		        .diagnostics = diagnostics,
		        .endOnBrokenPipe = false};
	}
};

// Blocks of 1025 bytes and what is left, as a read of 1025 would give them.
std::vector<int> BlocksOf(std::size_t n)
{
	std::vector<int> blocks(n / blockSize, blockSize);
	if (n % blockSize)
		blocks.push_back(static_cast<int>(n % blockSize));
	return blocks;
}

// Nothing is lost to calls that are interrupted, would block or move less
// than asked.  Only a call that would block is waited for (a poll without
// a bound); an interrupted one is tried again at once.
TEST_F(RelayBlocks, LosesNothingToInterruptionsAndShortCounts)
{
	struct Row {
		const char *what;
		FakeEnd in, out;
		long waits;  // polls of standard input and output without a bound
	} rows[] = {
	    {"read EINTR", {.reads = {Fails(EINTR), Moves()}}, {}, 0},
	    {"read EAGAIN", {.reads = {Fails(EAGAIN), Moves()}}, {}, 1},
	    {"read EAGAIN, poll EINTR", {.reads = {Fails(EAGAIN), Moves()}, .polls = {Fails(EINTR), Moves()}}, {}, 2},
	    {"reads of 7 bytes", {.reads = {Moves(7)}}, {}, 0},
	    {"write EINTR", {}, {.writes = {Fails(EINTR), Moves()}}, 0},
	    {"write EAGAIN", {}, {.writes = {Fails(EAGAIN), Moves()}}, 1},
	    {"write EAGAIN, poll EINTR", {}, {.writes = {Fails(EAGAIN), Moves()}, .polls = {Fails(EINTR), Moves()}}, 2},
	    {"writes of 100 bytes", {}, {.writes = {Moves(100)}}, 0},
	};
	for (const Row &row : rows) {
		Outcome run = Relay({.in = row.in, .out = row.out}, 70000);
		EXPECT_EQ(fake.out.data, fake.in.data) << row.what;
		EXPECT_EQ(run.reported, BlocksOf(70000)) << row.what;
		EXPECT_TRUE(run.warnings.empty()) << row.what;
		EXPECT_EQ(run.errors.readErrno, 0) << row.what;
		EXPECT_EQ(run.errors.writeErrno, 0) << row.what;
		EXPECT_FALSE(run.reportLost) << row.what;
		const std::vector<int> &in = fake.in.pollTimeouts, &out = fake.out.pollTimeouts;
		EXPECT_EQ(std::count(in.begin(), in.end(), -1) + std::count(out.begin(), out.end(), -1), row.waits)
		    << row.what;
	}
}

// A write that fails stops the relay.  What arrived is an unbroken prefix,
// the warnings give, block by block, the bytes of each reported block that
// arrived, and they add up to what is missing.
TEST_F(RelayBlocks, FailedWriteStopsWithTrueWarnings)
{
	struct Row {
		const char *what;
		Script writes;
		std::size_t input, arrives;
		int errnum;
		bool eachBlock = false;
	} rows[] = {
	    {"ENOSPC after 40000 bytes", {Moves(40000), Fails(ENOSPC)}, 70000, 40000, ENOSPC},
	    {"ENOSPC after 40000 bytes, 100 a write", {Moves(100, 400), Fails(ENOSPC)}, 70000, 40000, ENOSPC},
	    {"ENOSPC after a whole buffer", {Moves(), Fails(ENOSPC)}, 2 * bufferBytes + 10850, bufferBytes, ENOSPC},
	    {"ENOSPC in the last block", {Moves(3000), Fails(ENOSPC)}, 3100, 3000, ENOSPC},
	    {"EPIPE", {Fails(EPIPE)}, 5000, 0, EPIPE},
	    {"EBADF", {Fails(EBADF)}, 5000, 0, EBADF},
	    {"a write that takes nothing", {Moves(10), Moves(0)}, 5000, 10, ENOSPC},
	    {"a terminal, EIO in the second block", {Moves(1500), Fails(EIO)}, 70000, 1025, EIO, true},
	};
	for (const Row &row : rows) {
		Outcome run = Relay({.in = {.reads = {Moves(5000)}}, .out = {.writes = row.writes}}, row.input, 0.0f,
		                    row.eachBlock);

		const std::string &arrived = fake.out.data;
		EXPECT_EQ(arrived, fake.in.data.substr(0, row.arrives)) << row.what;
		EXPECT_EQ(run.errors.writeErrno, row.errnum) << row.what;
		EXPECT_EQ(run.errors.readErrno, 0) << row.what;
		EXPECT_EQ(fake.readsAfterFailedWrite, 0) << row.what;

		// the warnings name the blocks from the first one not all out, in order
		ASSERT_FALSE(run.warnings.empty()) << row.what;
		std::size_t firstShort = arrived.size() / blockSize;
		ASSERT_EQ(run.warnings.size(), run.reported.size() - firstShort) << row.what;
		std::size_t reportedBytes = 0, missing = 0;
		for (int length : run.reported)
			reportedBytes += length;
		for (std::size_t i = 0; i < run.warnings.size(); i++) {
			auto [sent, length] = run.warnings[i];
			EXPECT_EQ(length, run.reported[firstShort + i]) << row.what;
			EXPECT_EQ(sent, i == 0 ? static_cast<int>(arrived.size() % blockSize) : 0) << row.what;
			missing += length - sent;
		}
		EXPECT_EQ(missing, reportedBytes - arrived.size()) << row.what;
	}
}

TEST_F(RelayBlocks, FailedReadRelaysWhatItDeliveredThenStops)
{
	Outcome run = Relay({.in = {.reads = {Moves(1000, 2), Moves(300), Fails(EIO)}}}, 3000);
	EXPECT_EQ(fake.out.data, fake.in.data.substr(0, 2300));
	EXPECT_EQ(run.reported, (std::vector<int>{1025, 1025, 250}));
	EXPECT_EQ(run.errors.readErrno, EIO);
	EXPECT_EQ(run.errors.writeErrno, 0);
	EXPECT_EQ(fake.in.readCalls, 4);  // three that delivered, one that failed
}

// A fast input goes out in whole buffers; an input that runs dry has what
// is reported written out before the relay waits for more; a terminal gets
// every block as it comes.
TEST_F(RelayBlocks, WritesWhenTheBufferIsFullTheInputRunsDryOrEveryBlock)
{
	const std::string whole = std::to_string(bufferBytes);
	struct Row {
		const char *what;
		std::size_t input;
		FakeEnd in;
		bool eachBlock;
		std::string log;
	} rows[] = {
	    {"a fast input", 2 * bufferBytes + 10850, {}, false,
	     "r" + whole + " w" + whole + " r" + whole + " w" + whole + " r10850 w10850 "},
	    {"an input that runs dry", 5000, {.reads = {Moves(2100)}, .polls = {notReady}}, false,
	     "r2100 w2050 r2100 w2050 r800 w900 "},
	    {"a terminal", 3000, {}, true, "r3000 w1025 w1025 w950 "},
	};
	for (const Row &row : rows) {
		Relay({.in = row.in}, row.input, 0.0f, row.eachBlock);
		EXPECT_EQ(fake.log, row.log) << row.what;
		EXPECT_EQ(fake.out.data, fake.in.data) << row.what;
	}
}

// A whole buffer goes out in one write that an empty pipe takes whole.
TEST_F(RelayBlocks, AWholeBufferFitsIntoAnEmptyPipe)
{
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	int capacity = fcntl(fds[0], F_GETPIPE_SZ);
	close(fds[0]);
	close(fds[1]);
	EXPECT_LE(bufferBytes, static_cast<std::size_t>(capacity));
}

// A standard error that takes nothing for three writes, while poll says,
// twice, that it is not ready.
const FakeEnd stallThenDrain = {.writes = {Fails(EAGAIN, 3), Moves()}, .polls = {notReady, notReady, Moves()}};

TEST_F(RelayBlocks, LostReportLinesAreToldButTheDataGoesOn)
{
	struct Row {
		const char *what;
		FakeEnd err;
	} rows[] = {
	    {"standard error full", {.writes = {Fails(ENOSPC)}}},
	    {"standard error closed", {.writes = {Fails(EBADF)}}},
	    {"standard error full after a line", {.writes = {Moves(31), Fails(ENOSPC)}}},
	    {"standard error never drained", {.writes = {Fails(EAGAIN)}, .polls = {notReady}}},
	    {"standard error that stalls, then drains", stallThenDrain},
	};
	for (const Row &row : rows) {
		Outcome run = Relay({.err = row.err}, 10000);
		EXPECT_EQ(fake.out.data, fake.in.data) << row.what;
		EXPECT_TRUE(run.reportLost) << row.what;
		EXPECT_EQ(run.errors.writeErrno, 0) << row.what;
	}
}

// After a line lost to a stall, the lines after it are tried without
// waiting, until a write shows that the reader has taken data again: one
// that takes what could not be written before, or writes that add up to
// more than the piece that stalled.  A line that merely fits into what
// room was left is no such sign.  So a reader that stopped reading holds
// the data up once, not once for every line or batch.
TEST_F(RelayBlocks, OneStallHoldsTheDataUpOnce)
{
	EXPECT_EQ(noisyline::diagnosticsStallMs, 2000) << "the manual promises two seconds";
	const int stall = noisyline::diagnosticsStallMs;
	const FakeEnd fiveBlocksAtATime = {.reads = {Moves(5 * blockSize)}, .polls = {notReady}};
	struct Row {
		const char *what;
		std::size_t blocks;
		FakeEnd in, err;
		std::vector<int> pollTimeouts;  // of standard error
		std::size_t reported;
	} rows[] = {
	    {"one batch stalls, its lines drain after two", 10, {}, stallThenDrain, {stall, 0, 0}, 8},
	    {"a line goes out once poll says ready, so the next stall is waited for", 10, fiveBlocksAtATime,
	     {.writes = {Fails(EAGAIN, 3), Moves(SIZE_MAX, 3), Fails(EAGAIN), Moves()},
	      .polls = {notReady, notReady, Moves()}},
	     {stall, 0, 0, stall}, 8},
	    {"lines that fit the room left do not end the stall", 10, fiveBlocksAtATime,
	     {.writes = {Fails(EAGAIN), Moves(SIZE_MAX, 4), Fails(EAGAIN), Moves()}, .polls = {notReady}},
	     {stall, 0}, 8},
	    {"lines and a batch that add up to more than the stalled batch end it", 15, fiveBlocksAtATime,
	     {.writes = {Fails(EAGAIN), Moves(SIZE_MAX, 5), Fails(EAGAIN), Moves()}, .polls = {notReady}},
	     {stall, stall}, 13},
	};
	for (const Row &row : rows) {
		Outcome run = Relay({.in = row.in, .err = row.err}, row.blocks * blockSize);
		EXPECT_EQ(fake.err.pollTimeouts, row.pollTimeouts) << row.what;
		EXPECT_EQ(run.reported.size(), row.reported) << row.what;
		EXPECT_EQ(fake.out.data, fake.in.data) << row.what;
	}
}

// A line too long for one write whose first piece fails is not written at
// all, and one whose later piece fails is cut short: never a hole in it.
// The line after one cut short starts on a line of its own.
TEST_F(RelayBlocks, AReportLineIsNeverWrittenAroundAHole)
{
	const std::string name(20000, 'n');
	const std::string first = name + ": 0 out of " + std::to_string(8 * blockSize) + " bits changed\n";
	const std::string second = name + ": 0 out of 8 bits changed\n";
	struct Row {
		Script writes;
		std::string arrives;
	} rows[] = {
	    {{Fails(EIO), Moves()}, second},
	    {{Moves(), Fails(EIO), Moves()}, first.substr(0, noisyline::lineBufferSize) + "\n" + second},
	};
	for (const Row &row : rows) {
		EXPECT_TRUE(RelayNamed({.in = {.data = std::string(blockSize + 1, 'x')}, .err = {.writes = row.writes}},
		                       name.c_str()));
		EXPECT_TRUE(fake.err.data == row.arrives) << fake.err.data.size() << " bytes arrived";
	}
}

// The reports of a lap go out in one write, before the lap's bytes; a batch
// holds at most gatherSize bytes and ends between lines.
TEST_F(RelayBlocks, TheReportsOfALapGoOutTogether)
{
	struct Row {
		const char *what;
		std::size_t nameLength, input;
		std::size_t writes;  // on standard error
	} rows[] = {
	    {"ten blocks", 2, 10 * blockSize, 1},
	    {"two laps", 2, bufferBytes + 1, 2},
	    {"a lap whose reports outgrow a batch", 200, bufferBytes, 4},  // 63 lines of 229 bytes
	    {"lines that would fill a batch to the byte", 99, bufferBytes, 3},  // 32 of 128 are 4096
	    {"a lap's reports that fill a batch to the byte", 36, bufferBytes, 1},  // 63 of 65, and batch[0]
	    {"a name too long to share a batch", 3000, 3 * blockSize, 3},
	};
	for (const Row &row : rows) {
		const std::string name(row.nameLength, 'n');
		RelayNamed({.in = {.data = std::string(row.input, 'x')}}, name.c_str());

		EXPECT_EQ(fake.err.pieces.size(), row.writes) << row.what;
		std::size_t lines = 0;
		for (const std::string &piece : fake.err.pieces) {
			EXPECT_LE(piece.size(), row.nameLength < 1000 ? noisyline::gatherSize : SIZE_MAX) << row.what;
			EXPECT_EQ(piece.back(), '\n') << row.what;
			lines += std::count(piece.begin(), piece.end(), '\n');
		}
		EXPECT_EQ(lines, (row.input + blockSize - 1) / blockSize) << row.what;
		EXPECT_EQ(fake.out.data, fake.in.data) << row.what;
	}
}

// A batch that fails part-way loses the line it failed in; the next line
// starts on a line of its own, and each after it in the batch is written on
// its own.  Here the blocks go out two at a time.
TEST_F(RelayBlocks, ABatchThatFailsPartWayLosesOneLine)
{
	const std::string line = "nl: 0 out of " + std::to_string(8 * blockSize) + " bits changed\n";
	const std::string cut = line.substr(0, 10);
	struct Row {
		const char *what;
		Script writes;
		std::string arrives;
		std::size_t pieces;
	} rows[] = {
	    {"cut short in the first line", {Moves(10), Fails(EIO), Moves()},
	     cut + "\n" + line + line + line + line + line, 4},
	    {"cut short in the last line", {Moves(line.size() + 10), Fails(EIO), Moves()},
	     line + cut + "\n" + line + line + line + line, 3},
	    {"failing at the second line", {Moves(line.size()), Fails(EIO), Moves()},
	     line + line + line + line + line, 3},
	    {"failing at once", {Fails(EIO), Moves()}, line + line + line + line + line, 3},
	    // the line end that the cut line lacked leads the next batch: the
	    // line lost is the one after it
	    {"failing at once after a batch cut short in its last line",
	     {Moves(line.size() + 10), Fails(EIO), Fails(EIO), Moves()}, line + cut + "\n" + line + line + line, 3},
	};
	for (const Row &row : rows) {
		Fake start = {.in = {.reads = {Moves(2 * blockSize)}, .polls = {notReady}, .data = std::string(6 * blockSize, 'x')},
		              .err = {.writes = row.writes}};
		EXPECT_TRUE(RelayNamed(start, "nl")) << row.what;
		EXPECT_EQ(fake.err.data, row.arrives) << row.what;
		EXPECT_EQ(fake.err.pieces.size(), row.pieces) << row.what;
		EXPECT_EQ(fake.out.data, fake.in.data) << row.what;
	}
}

// The relay waits for its input and its output as long as they need: only
// standard error's wait has a bound.
TEST_F(RelayBlocks, WaitsForInputAndOutputWithoutABound)
{
	struct Row {
		const char *what;
		FakeEnd in, out;
	} rows[] = {
	    {"standard input that would block", {.reads = {Fails(EAGAIN), Moves()}}, {}},
	    {"standard output that would block", {}, {.writes = {Fails(EAGAIN), Moves()}}},
	};
	for (const Row &row : rows) {
		Relay({.in = row.in, .out = row.out}, 3000);
		const FakeEnd &waited = row.in.reads.empty() ? fake.out : fake.in;
		ASSERT_FALSE(waited.pollTimeouts.empty()) << row.what;
		EXPECT_EQ(waited.pollTimeouts[0], -1) << row.what;
		EXPECT_EQ(fake.out.data, fake.in.data) << row.what;
	}
}

// A poll that fails is no reason to spin: waiting for a non-blocking end
// then ends the relay with poll's error.
TEST_F(RelayBlocks, AFailedPollEndsTheWaitWithItsError)
{
	const FakeEnd stuck = {.reads = {Fails(EAGAIN), Moves()}, .writes = {Fails(EAGAIN), Moves()},
	                       .polls = {Fails(ENOMEM)}};
	struct Row {
		const char *what;
		FakeEnd in, out;
		int readErrno, writeErrno;
		std::size_t warnings;
	} rows[] = {
	    {"standard input", stuck, {}, ENOMEM, 0, 0},
	    {"standard output", {}, stuck, 0, ENOMEM, 3},
	};
	for (const Row &row : rows) {
		Outcome run = Relay({.in = row.in, .out = row.out}, 3000);
		EXPECT_EQ(run.errors.readErrno, row.readErrno) << row.what;
		EXPECT_EQ(run.errors.writeErrno, row.writeErrno) << row.what;
		EXPECT_EQ(fake.in.readCalls, row.readErrno ? 1 : 2) << row.what;
		EXPECT_EQ(fake.out.writeCalls, row.writeErrno ? 1 : 0) << row.what;
		EXPECT_EQ(run.warnings.size(), row.warnings) << row.what;
	}
}

TEST_F(RelayBlocks, CorruptsTheBlocksInReadingOrder)
{
	noisyline::srand(1);
	Relay({}, blockSize + 1, 1.0f);

	// Same draws as the injector on the same blocks, in order.
	std::string expected = fake.in.data;
	unsigned char *bytes = reinterpret_cast<unsigned char *>(expected.data());
	noisyline::srand(1);
	int first = noisyline::ErrorizePacket(bytes, blockSize, 1.0f);
	int second = noisyline::ErrorizePacket(bytes + blockSize, 1, 1.0f);
	EXPECT_EQ(fake.out.data, expected);
	EXPECT_EQ(fake.err.data, "nl: " + std::to_string(first) + " out of " + std::to_string(8 * blockSize) +
	                             " bits changed\n" + "nl: " + std::to_string(second) + " out of 8 bits changed\n");
}

}  // namespace

namespace {

// Standard error for the test below: every write is taken whole.
std::string reportsWritten;

ssize_t TakeWrite(int, const void *data, std::size_t size)
{
	reportsWritten.append(static_cast<const char *>(data), size);
	return static_cast<ssize_t>(size);
}

ssize_t NothingToRead(int, void *, std::size_t)
{
	return 0;
}

int AlwaysReady(struct pollfd *, nfds_t, int)
{
	return 1;
}

const noisyline::SystemCalls takeWrites = {NothingToRead, TakeWrite, AlwaysReady};

// A block's report, put together without the formatter, has the bytes that
// printf gives for its format, for any name and any counts; and the same
// bytes when the name is too long for reports to be gathered.
TEST(Reports, AreTheFormattedLineToTheByte)
{
	const std::string names[] = {"nl", "", "build/noisyline", "%d %s%%", std::string(300, 'n'),
	                             std::string(3000, 'm')};
	const int counts[] = {0, 1, 9, 10, 99, 100, 999, 1000, 4096, 8199, 8200, 65536, 2147483647, -1, -2147483647 - 1};
	for (const std::string &name : names) {
		std::string expected;
		reportsWritten.clear();
		noisyline::Diagnostics diagnostics = noisyline::DiagnosticsOn(2, name.c_str(), &takeWrites);
		for (int bitsChanged : counts)
			for (int bits : {8, 8200, bitsChanged}) {
				noisyline::SayReport(&diagnostics, bitsChanged, bits);
				std::vector<char> line(name.size() + 64);
				int size = std::snprintf(line.data(), line.size(), "%s: %d out of %d bits changed\n", name.c_str(),
				                         bitsChanged, bits);
				expected.append(line.data(), static_cast<std::size_t>(size));
			}
		noisyline::SayGathered(&diagnostics);
		EXPECT_EQ(reportsWritten, expected) << "name of " << name.size() << " bytes";
		EXPECT_FALSE(diagnostics.lost);
	}
}

}  // namespace
