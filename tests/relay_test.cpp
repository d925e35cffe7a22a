// The relay against a fake descriptor layer that fails on the call a test
// chooses, and the scan of the rate.
#include "relay.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "injector.h"
#include "rate.h"

namespace {

using noisyline::blockSize;
using noisyline::ScanRate;

TEST(ScanRate, TakesOnlyAPlainDecimalNumber)
{
	const float inf = std::numeric_limits<float>::infinity();
	const float unset = 42.0f;
	struct Row {
		const char *text;
		float rate;  // unset: not a number, the rate is left alone
	} rows[] = {
	    {"0.5", 0.5f},       {"0.1", 0.1f},      {"7", 7.0f},          {"-0.5", -0.5f},
	    {"+0.2", 0.2f},      {" \t\n0.3", 0.3f}, {".5", 0.5f},         {"5.", 5.0f},
	    {"2.5e-1", 0.25f},   {"1E2", 100.0f},    {"25e-2x", 0.25f},
	    // the number ends where it cannot go on; the rest is ignored
	    {"0.01abc", 0.01f},  {"1.5.3", 1.5f},    {"1..5", 1.0f},       {"0,5", 0.0f},
	    // an exponent without digits is no exponent
	    {"1e", 1.0f},        {"1e+", 1.0f},      {"1E-x", 1.0f},
	    // no hex: "0x10" is the number 0 followed by text
	    {"0x10", 0.0f},      {"0X1p3", 0.0f},
	    // beyond single precision: an infinity, or 0 below it
	    {"1e39", inf},       {"-1e39", -inf},    {"1e-50", 0.0f},
	    // not numbers at all
	    {"", unset},         {"   ", unset},     {"abc", unset},       {".", unset},
	    {"-", unset},        {"+.e1", unset},    {".e1", unset},       {"e5", unset},
	    {"inf", unset},      {"-inf", unset},    {"nan", unset},       {"infinity", unset},
	};
	for (const Row &row : rows) {
		float rate = unset;
		bool scanned = ScanRate(row.text, &rate);
		EXPECT_EQ(scanned, row.rate != unset) << '"' << row.text << '"';
		EXPECT_EQ(rate, row.rate) << '"' << row.text << '"';
	}
}

TEST(ScanRate, KeepsTheSignOfZero)
{
	float rate = 1.0f;
	ASSERT_TRUE(ScanRate("-0x10", &rate));
	EXPECT_TRUE(rate == 0.0f && std::signbit(rate));
}

// One end of the fake: standard input delivers data; standard output and
// standard error collect what is written to them.
struct FakeEnd {
	std::string data = {};
	std::size_t at = 0;          // input: how much has been read
	std::size_t limit = SIZE_MAX;  // bytes that go through before failure
	int failure = 0;             // then every call fails with this errno
	std::size_t piece = SIZE_MAX;  // at most this much per call
	int once = 0;                // the first call fails with this errno (EINTR, EAGAIN)
	int stuckFor = 0;            // output: this many calls get EAGAIN, and poll says
	                             // not ready meanwhile (-1: every call)
	int failOn = -1;             // this call alone fails with failure
	bool pollFails = false;      // poll fails with ENOMEM
	int patientPolls = 0;        // output: polls that would wait
	bool dry = false;            // input: poll says nothing is waiting after each read
	bool waiting = true;         // input: what poll says now
	int calls = 0;
};

struct Fake {
	FakeEnd in, out, err;
	std::string log;  // "r" and "w" with their counts, in order: "r2050 w2050 "
	bool failedWrite = false;
	int readsAfterFailedWrite = 0;
} fake;

FakeEnd *EndOf(int fd)
{
	return fd == 0 ? &fake.in : fd == 1 ? &fake.out : &fake.err;
}

// How many bytes the next call on end moves, or -1 with errno set.
ssize_t Take(FakeEnd *end, std::size_t size)
{
	if (end->calls++ == 0 && end->once) {
		errno = end->once;
		return -1;
	}
	if (end->stuckFor < 0 || end->calls <= end->stuckFor) {
		errno = EAGAIN;
		return -1;
	}
	if (end->calls - 1 == end->failOn) {
		errno = end->failure;
		return -1;
	}
	std::size_t moved = end == &fake.in ? end->at : end->data.size();
	std::size_t n = std::min({size, end->piece, end->limit - std::min(end->limit, moved)});
	if (n == 0 && size > 0 && end->failure) {
		errno = end->failure;
		return -1;
	}
	return static_cast<ssize_t>(n);
}

void Log(char call, ssize_t n)
{
	fake.log += call;
	fake.log += std::to_string(n);
	fake.log += ' ';
}

ssize_t FakeRead(int fd, void *data, std::size_t size)
{
	FakeEnd *end = EndOf(fd);
	if (fake.failedWrite)
		fake.readsAfterFailedWrite++;
	ssize_t n = Take(end, std::min(size, end->data.size() - end->at));
	if (n > 0) {
		std::memcpy(data, end->data.data() + end->at, n);
		end->at += n;
		end->waiting = !end->dry;
		Log('r', n);
	}
	return n;
}

ssize_t FakeWrite(int fd, const void *data, std::size_t size)
{
	FakeEnd *end = EndOf(fd);
	ssize_t n = Take(end, size);
	if (n > 0)
		end->data.append(static_cast<const char *>(data), n);
	if (fd == 1 && n > 0)
		Log('w', n);
	if (fd == 1 && n < 0 && errno != EINTR && errno != EAGAIN)
		fake.failedWrite = true;
	return n;
}

int FakePoll(struct pollfd *fds, nfds_t, int timeoutMs)
{
	FakeEnd *end = EndOf(fds[0].fd);
	if (end->pollFails) {
		errno = ENOMEM;
		return -1;
	}
	if (timeoutMs != 0)
		end->patientPolls++;
	bool stuck = end->stuckFor < 0 || end->calls < end->stuckFor;
	bool ready = fds[0].events == POLLIN ? end->waiting : !stuck;
	if (fds[0].events == POLLIN)
		end->waiting = true;  // whoever waits, gets it
	fds[0].revents = ready ? fds[0].events : 0;
	return ready ? 1 : 0;
}

const noisyline::SystemCalls fakeCalls = {FakeRead, FakeWrite, FakePoll};

struct Outcome {
	noisyline::RelayErrors errors;
	bool reportLost;
	std::vector<int> reported;                     // block lengths
	std::vector<std::pair<int, int>> warnings;     // sent, length
};

// Relays fake.in at rate 0 and reads back what the relay said.
Outcome RelayFake(bool eachBlock = false)
{
	noisyline::Diagnostics diagnostics = noisyline::DiagnosticsOn(2, "nl", &fakeCalls);
	noisyline::Streams streams = {0, 1, eachBlock, &fakeCalls, &diagnostics, false};
	Outcome run = {noisyline::RelayBlocks(streams, 0.0f), false, {}, {}};
	run.reportLost = diagnostics.lost;

	std::istringstream lines(fake.err.data);
	std::string line;
	while (std::getline(lines, line)) {
		int a, b;
		if (std::sscanf(line.c_str(), "nl: 0 out of %d bits changed", &a) == 1)
			run.reported.push_back(a / 8);
		else if (std::sscanf(line.c_str(), "nl: warning, fwrite only sent %d of %d bytes", &a, &b) == 2)
			run.warnings.push_back({a, b});
		else
			ADD_FAILURE() << "unexpected line: " << line;
	}
	return run;
}

std::string Bytes(std::size_t n)
{
	std::mt19937 random(n);
	std::string bytes(n, '\0');
	for (char &c : bytes)
		c = static_cast<char>(random());
	return bytes;
}

// Blocks of 1025 bytes and what is left, as a read of 1025 would give them.
std::vector<int> BlocksOf(std::size_t n)
{
	std::vector<int> blocks(n / blockSize, blockSize);
	if (n % blockSize)
		blocks.push_back(static_cast<int>(n % blockSize));
	return blocks;
}

TEST(RelayBlocks, LosesNothingToInterruptionsAndShortCounts)
{
	struct Row {
		const char *what;
		FakeEnd in, out;
	} rows[] = {
	    {"read EINTR", {.once = EINTR}, {}},
	    {"read EAGAIN", {.once = EAGAIN}, {}},
	    {"reads of 7 bytes", {.piece = 7}, {}},
	    {"write EINTR", {}, {.once = EINTR}},
	    {"write EAGAIN", {}, {.once = EAGAIN}},
	    {"writes of 100 bytes", {}, {.piece = 100}},
	};
	for (const Row &row : rows) {
		fake = {};
		fake.in = row.in;
		fake.out = row.out;
		fake.in.data = Bytes(70000);
		Outcome run = RelayFake();
		EXPECT_EQ(fake.out.data, fake.in.data) << row.what;
		EXPECT_EQ(run.reported, BlocksOf(70000)) << row.what;
		EXPECT_TRUE(run.warnings.empty()) << row.what;
		EXPECT_EQ(run.errors.readErrno, 0) << row.what;
		EXPECT_EQ(run.errors.writeErrno, 0) << row.what;
		EXPECT_FALSE(run.reportLost) << row.what;
	}
}

// A write that fails stops the relay.  What arrived is an unbroken prefix,
// the warnings give, block by block, the bytes of each reported block that
// arrived, and they add up to what is missing.
TEST(RelayBlocks, FailedWriteStopsWithTrueWarnings)
{
	struct Row {
		const char *what;
		FakeEnd out;
		std::size_t input;
		int errnum;
	} rows[] = {
	    {"ENOSPC after 40000 bytes", {.limit = 40000, .failure = ENOSPC}, 70000, ENOSPC},
	    {"ENOSPC after 40000 bytes, 100 a write", {.limit = 40000, .failure = ENOSPC, .piece = 100}, 70000, ENOSPC},
	    {"ENOSPC after a whole buffer", {.limit = 64575, .failure = ENOSPC}, 140000, ENOSPC},
	    {"ENOSPC in the last block", {.limit = 3000, .failure = ENOSPC}, 3100, ENOSPC},
	    {"EPIPE", {.limit = 0, .failure = EPIPE}, 5000, EPIPE},
	    {"EBADF", {.limit = 0, .failure = EBADF}, 5000, EBADF},
	    {"a write that takes nothing", {.limit = 10}, 5000, ENOSPC},
	};
	for (const Row &row : rows) {
		fake = {};
		fake.out = row.out;
		fake.in.data = Bytes(row.input);
		Outcome run = RelayFake();

		const std::string &arrived = fake.out.data;
		EXPECT_EQ(arrived, fake.in.data.substr(0, std::min(row.input, row.out.limit))) << row.what;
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

TEST(RelayBlocks, FailedReadRelaysWhatItDeliveredThenStops)
{
	fake = {};
	fake.in.data = Bytes(3000);
	fake.in.limit = 2300;
	fake.in.failure = EIO;
	fake.in.piece = 1000;
	Outcome run = RelayFake();
	EXPECT_EQ(fake.out.data, fake.in.data.substr(0, 2300));
	EXPECT_EQ(run.reported, (std::vector<int>{1025, 1025, 250}));
	EXPECT_EQ(run.errors.readErrno, EIO);
	EXPECT_EQ(run.errors.writeErrno, 0);
	EXPECT_EQ(fake.in.calls, 4);  // three that delivered, one that failed
}

// A fast input goes out in whole buffers; an input that runs dry has what
// is reported written out before the relay waits for more; a terminal gets
// every block as it comes.
TEST(RelayBlocks, WritesWhenTheBufferIsFullTheInputRunsDryOrEveryBlock)
{
	fake = {};
	fake.in.data = Bytes(140000);
	RelayFake();
	EXPECT_EQ(fake.log, "r64575 w64575 r64575 w64575 r10850 w10850 ");

	fake = {};
	fake.in.data = Bytes(5000);
	fake.in.piece = 2100;
	fake.in.dry = true;
	RelayFake();
	EXPECT_EQ(fake.log, "r2100 w2050 r2100 w2050 r800 w900 ");
	EXPECT_EQ(fake.out.data, fake.in.data);

	fake = {};
	fake.in.data = Bytes(3000);
	RelayFake(true);
	EXPECT_EQ(fake.log, "r3000 w1025 w1025 w950 ");
}

TEST(RelayBlocks, LostReportLinesAreToldButTheDataGoesOn)
{
	struct Row {
		const char *what;
		FakeEnd err;
	} rows[] = {
	    {"standard error full", {.limit = 0, .failure = ENOSPC}},
	    {"standard error closed", {.limit = 0, .failure = EBADF}},
	    {"standard error full after a line", {.limit = 31, .failure = ENOSPC}},
	    {"standard error never drained", {.stuckFor = -1}},
	    {"standard error that stalls, then drains", {.stuckFor = 3}},
	};
	for (const Row &row : rows) {
		fake = {};
		fake.err = row.err;
		fake.in.data = Bytes(10000);
		Outcome run = RelayFake();
		EXPECT_EQ(fake.out.data, fake.in.data) << row.what;
		EXPECT_TRUE(run.reportLost) << row.what;
		EXPECT_EQ(run.errors.writeErrno, 0) << row.what;
	}
	// After a line lost to a stall, the next is tried without waiting, until
	// one goes through: one stall holds the data up, not one per line.
	EXPECT_EQ(fake.err.patientPolls, 1);
	EXPECT_EQ(fake.err.data.size(), 8 * std::strlen("nl: 0 out of 8200 bits changed\n"));  // all but two
}

// A line too long for one write whose first piece fails is not written at
// all, and one whose later piece fails is cut short: never a hole in it.
TEST(RelayBlocks, AReportLineIsNeverWrittenAroundAHole)
{
	const std::string name(20000, 'n');
	for (int failOn : {0, 1}) {
		fake = {};
		fake.err.failOn = failOn;
		fake.err.failure = EIO;
		fake.in.data = Bytes(10);
		noisyline::Diagnostics diagnostics = noisyline::DiagnosticsOn(2, name.c_str(), &fakeCalls);
		noisyline::Streams streams = {0, 1, false, &fakeCalls, &diagnostics, false};
		noisyline::RelayBlocks(streams, 0.0f);
		const std::string report = name + ": 0 out of 80 bits changed\n";
		EXPECT_EQ(fake.err.data, report.substr(0, fake.err.data.size())) << "piece " << failOn;
		EXPECT_EQ(fake.err.data.size(), failOn == 0 ? 0u : 8192u) << "piece " << failOn;
		EXPECT_TRUE(diagnostics.lost);
	}
}

// A poll that fails is no reason to spin: waiting for a non-blocking end
// then ends the relay with poll's error.
TEST(RelayBlocks, AFailedPollEndsTheWaitWithItsError)
{
	fake = {};
	fake.in.data = Bytes(3000);
	fake.in.once = EAGAIN;
	fake.in.pollFails = true;
	Outcome run = RelayFake();
	EXPECT_EQ(run.errors.readErrno, ENOMEM);
	EXPECT_EQ(fake.in.calls, 1);

	fake = {};
	fake.in.data = Bytes(3000);
	fake.out.once = EAGAIN;
	fake.out.pollFails = true;
	run = RelayFake();
	EXPECT_EQ(run.errors.writeErrno, ENOMEM);
	EXPECT_EQ(fake.out.calls, 1);
	EXPECT_EQ(run.warnings.size(), 3u);
}

TEST(RelayBlocks, CorruptsTheBlocksInReadingOrder)
{
	fake = {};
	fake.in.data = std::string(blockSize + 1, '\0');
	noisyline::Diagnostics diagnostics = noisyline::DiagnosticsOn(2, "nl", &fakeCalls);
	noisyline::Streams streams = {0, 1, false, &fakeCalls, &diagnostics, false};
	noisyline::srand(1);
	noisyline::RelayBlocks(streams, 1.0f);

	// Same draws as the injector on the same blocks, in order.
	std::string expected = fake.in.data;
	unsigned char *bytes = reinterpret_cast<unsigned char *>(expected.data());
	noisyline::srand(1);
	int first = noisyline::ErrorizePacket(bytes, blockSize, 1.0f);
	int second = noisyline::ErrorizePacket(bytes + blockSize, 1, 1.0f);
	EXPECT_EQ(fake.out.data, expected);
	EXPECT_EQ(fake.err.data, "nl: " + std::to_string(first) + " out of 8200 bits changed\n" +
	                             "nl: " + std::to_string(second) + " out of 8 bits changed\n");
}

}  // namespace
