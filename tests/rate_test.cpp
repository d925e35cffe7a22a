// The scan of the rate as the command line gives it.
#include "rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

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
	    {"2.5e-1", 0.25f},   {"1E2", 100.0f},    {"25e-2x", 0.25f},    {"1e+1", 10.0f},
	    {"0.001e+2", 0.1f},  {"5.e-1", 0.5f},    {".5e1", 5.0f},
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

}  // namespace
