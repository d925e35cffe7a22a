#include "driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "injector.h"

namespace {

using noisyline::RelayBlocks;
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

// A write end that takes only the first limit bytes of its first write.
struct ShortSink {
	std::size_t limit;
	int writes;
	std::string taken;
};

ssize_t ShortWrite(void *cookie, const char *data, std::size_t size)
{
	ShortSink *sink = static_cast<ShortSink *>(cookie);
	if (sink->writes++ == 0 && size > sink->limit)
		size = sink->limit;
	sink->taken.append(data, size);
	return static_cast<ssize_t>(size);
}

// A read end that delivers failAfter bytes, then fails with EIO.
struct FailingSource {
	std::size_t failAfter;
	int reads;
};

ssize_t FailingRead(void *cookie, char *data, std::size_t size)
{
	FailingSource *source = static_cast<FailingSource *>(cookie);
	source->reads++;
	if (source->failAfter == 0) {
		errno = EIO;
		return -1;
	}
	std::size_t n = size < source->failAfter ? size : source->failAfter;
	std::memset(data, 'x', n);
	source->failAfter -= n;
	return static_cast<ssize_t>(n);
}

struct Captured {
	char *text = nullptr;
	std::size_t size = 0;
	FILE *stream = open_memstream(&text, &size);
	~Captured() { std::free(text); }
	std::string Close()
	{
		std::fclose(stream);
		return std::string(text, size);
	}
};

TEST(RelayBlocks, ShortWriteIsWarnedAndTheRelayGoesOn)
{
	std::string input(2 * noisyline::blockSize, 'a');
	FILE *in = fmemopen(input.data(), input.size(), "r");
	ShortSink sink = {100, 0, {}};
	cookie_io_functions_t io = {};
	io.write = ShortWrite;
	FILE *out = fopencookie(&sink, "w", io);
	setvbuf(out, nullptr, _IONBF, 0);  // each fwrite reaches the sink as it is
	Captured err;

	noisyline::RelayErrors errors = RelayBlocks(in, out, err.stream, "nl", 0.0f);
	std::fclose(out);
	std::fclose(in);

	EXPECT_EQ(err.Close(), "nl: 0 out of 8200 bits changed\n"
	                       "nl: warning, fwrite only sent 100 of 1025 bytes\n"
	                       "nl: 0 out of 8200 bits changed\n");
	EXPECT_EQ(sink.taken, input.substr(0, 100 + noisyline::blockSize));
	EXPECT_NE(errors.writeErrno, 0);
	EXPECT_EQ(errors.readErrno, 0);
}

TEST(RelayBlocks, FailedReadRelaysWhatItDeliveredThenStops)
{
	FailingSource source = {300, 0};
	cookie_io_functions_t io = {};
	io.read = FailingRead;
	FILE *in = fopencookie(&source, "r", io);
	Captured out, err;

	noisyline::RelayErrors errors = RelayBlocks(in, out.stream, err.stream, "nl", 0.0f);
	std::fclose(in);

	EXPECT_EQ(out.Close(), std::string(300, 'x'));
	EXPECT_EQ(err.Close(), "nl: 0 out of 2400 bits changed\n");
	EXPECT_EQ(errors.readErrno, EIO);
	EXPECT_EQ(errors.writeErrno, 0);
	EXPECT_EQ(source.reads, 2);  // no read after the failure
}

TEST(RelayBlocks, CorruptsTheBlocksInReadingOrder)
{
	std::string input(noisyline::blockSize + 1, '\0');
	FILE *in = fmemopen(input.data(), input.size(), "r");
	Captured out, err;

	noisyline::srand(1);
	RelayBlocks(in, out.stream, err.stream, "nl", 1.0f);
	std::fclose(in);
	std::string relayed = out.Close();
	std::string reports = err.Close();

	// Same draws as the injector on the same blocks, in order.
	std::string expected = input;
	unsigned char *bytes = reinterpret_cast<unsigned char *>(expected.data());
	noisyline::srand(1);
	int first = noisyline::ErrorizePacket(bytes, noisyline::blockSize, 1.0f);
	int second = noisyline::ErrorizePacket(bytes + noisyline::blockSize, 1, 1.0f);
	EXPECT_EQ(relayed, expected);
	EXPECT_EQ(reports, "nl: " + std::to_string(first) + " out of 8200 bits changed\n" +
	                       "nl: " + std::to_string(second) + " out of 8 bits changed\n");
}

}  // namespace
