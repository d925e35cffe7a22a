// NOISYLINE_SEED's text: decimal digits of any length, taken modulo 65536.
#include "seed.h"

#include <gtest/gtest.h>

namespace {

TEST(ScanSeed, TakesDecimalDigitsModulo65536)
{
	constexpr unsigned unset = 99999;
	struct Row {
		const char *text;
		unsigned seed;  // unset: refused, the seed is left alone
	} rows[] = {
	    {"0", 0},
	    {"1", 1},
	    {"007", 7},
	    {"65535", 65535},
	    {"65536", 0},
	    {"65537", 1},
	    {"1638400001", 1},  // a clock reading: 25000 * 65536 + 1
	    {"1234567890123456789012345678901234567890", 2770},
	    {"99999999999999999999999999999999999999999999", 65535},
	    {"", unset},
	    {"-1", unset},
	    {"+1", unset},
	    {" 1", unset},
	    {"1 ", unset},
	    {"1\n", unset},
	    {"0x10", unset},
	    {"1.5", unset},
	    {"1.", unset},
	    {"1e3", unset},
	    {"abc", unset},
	    {"12a", unset},
	};
	for (const Row &row : rows) {
		unsigned seed = unset;
		EXPECT_EQ(noisyline::ScanSeed(row.text, &seed), row.seed != unset) << '"' << row.text << '"';
		EXPECT_EQ(seed, row.seed) << '"' << row.text << '"';
	}
}

}  // namespace
