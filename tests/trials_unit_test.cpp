// noisyline-trials' statistics, outcome rule and log, against figures
// computed apart from this code.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "log.h"
#include "outcome.h"
#include "stats.h"
#include "study.h"

using namespace trials;

namespace {

// Wilson score intervals as published tables give them (to 4 decimals).
TEST(Stats, WilsonInterval)
{
	struct Row {
		long k, n;
		double low, high;
	} rows[] = {
	    {5, 10, 0.2366, 0.7634}, {12, 20, 0.3866, 0.7812}, {0, 10, 0.0000, 0.2775},
	    {10, 10, 0.7225, 1.0000}, {3, 3, 0.4385, 1.0000},  {1, 1000, 0.0002, 0.0056},
	};
	for (const Row &row : rows) {
		Interval interval = Wilson(row.k, row.n);
		EXPECT_NEAR(interval.low, row.low, 5e-5) << row.k << " of " << row.n;
		EXPECT_NEAR(interval.high, row.high, 5e-5) << row.k << " of " << row.n;
	}
	EXPECT_EQ(Wilson(0, 7).low, 0.0);
	EXPECT_EQ(Wilson(7, 7).high, 1.0);
}

// Upper quantiles of the standard normal distribution, from the tables.
TEST(Stats, NormalQuantile)
{
	struct Row {
		double q, z;
	} rows[] = {{0.5, 0.0},          {0.025, 1.959963985}, {0.0125, 2.241402728},
	            {0.005, 2.575829304}, {0.0005, 3.290526731}, {1e-6, 4.753424309}};
	for (const Row &row : rows)
		EXPECT_NEAR(NormalQuantile(row.q), row.z, 1e-8) << "q " << row.q;
}

TEST(Stats, BinomialAndTail)
{
	// C(8, 2) 0.1^2 0.9^6, and 1 - P(0) - P(1) = 1 - 0.9^8 - 8 * 0.1 * 0.9^7.
	EXPECT_NEAR(Binomial(8, 2, 0.1), 0.14880348, 1e-9);
	EXPECT_NEAR(Tail(8, 1, 0.1), 1 - std::pow(0.9, 8) - 0.8 * std::pow(0.9, 7), 1e-12);
	EXPECT_EQ(Tail(8, 8, 0.1), 0.0);
	EXPECT_EQ(Tail(8, -1, 0.1), 1.0);
	EXPECT_EQ(Binomial(8, 0, 0.0), 1.0);
	EXPECT_EQ(Binomial(8, 8, 1.0), 1.0);
	// Beyond the mode the tail is summed term by term: P(X > 3) for
	// Bin(12000, 1e-4), with mean 1.2, is 1 - e^-1.2 (1 + 1.2 + 0.72 + 0.288)
	// to within the Poisson approximation's error.
	EXPECT_NEAR(Tail(12000, 3, 1e-4), 1 - std::exp(-1.2) * (1 + 1.2 + 0.72 + 0.288), 1e-5);
}

// One byte (n = 8), f_1 = 5/10 and f_2 = 12/20, at p = 0.1: two counts,
// so each interval is at the level 1 - 0.05/2 (z = 2.2414027).
TEST(Stats, PredictionBand)
{
	Prediction row = Predict({{1, 10, 5}, {2, 20, 12}}, 8, 0.1);
	EXPECT_NEAR(row.predicted, 2.806008e-01, 5e-7);
	EXPECT_NEAR(row.low, 1.341803e-01, 5e-7);
	EXPECT_NEAR(row.high, 8.896055e-01, 5e-7);
	EXPECT_NEAR(row.unobserved, 4.685590e-01, 5e-7);
}

// The same with trials that changed no bit, whose f_0 is known: they add
// their weight to the point and both ends, and are not among the counts
// that share the level (m stays 2).  Figures from the binomial weights and
// Python's NormalDist, apart from this code.
TEST(Stats, PredictionBandWithUndamagedTrials)
{
	Prediction row = Predict({{0, 10, 0}, {1, 10, 5}, {2, 20, 12}}, 8, 0.1);
	EXPECT_NEAR(row.predicted, 0.280600848, 5e-9);
	EXPECT_NEAR(row.low, 0.134180282, 5e-9);
	EXPECT_NEAR(row.high, 0.459138339, 5e-9);
	EXPECT_NEAR(row.unobserved, 0.03809179, 5e-9);
}

TEST(Stats, NoBitChangedIsKnownNotEstimated)
{
	Interval interval = CountInterval({0, 40, 0});
	EXPECT_EQ(interval.low, 0.0);
	EXPECT_EQ(interval.high, 0.0);
	interval = CountInterval({0, 40, 40});
	EXPECT_EQ(interval.low, 1.0);
	EXPECT_EQ(interval.high, 1.0);
}

constexpr int exited0 = 0, exited1 = 1 << 8, killed9 = SIGKILL;

// Every way a trial can end, and what it comes to.
TEST(Outcome, JudgeIsTheRule)
{
	struct Row {
		Ending ending;
		bool expecting, outputIsExpected;
		long bits;
		Outcome check, outcome;
		const char *status;
	} rows[] = {
	    {{exited0, false}, false, false, 3, Outcome::passed, Outcome::passed, "0"},
	    {{exited1, false}, false, false, 3, Outcome::detected, Outcome::detected, "1"},
	    {{killed9, false}, false, false, 3, Outcome::killed, Outcome::killed, "signal9"},
	    {{killed9, true}, false, false, 3, Outcome::timeout, Outcome::timeout, "timeout"},
	    {{exited0, false}, true, true, 3, Outcome::right, Outcome::right, "0"},
	    {{exited0, false}, true, false, 3, Outcome::silent, Outcome::silent, "0"},
	    {{exited1, false}, true, true, 3, Outcome::detected, Outcome::detected, "1"},
	    {{exited0, false}, false, false, 0, Outcome::passed, Outcome::undamaged, "0"},
	    {{exited1, false}, true, false, 0, Outcome::detected, Outcome::undamaged, "1"},
	    {{killed9, true}, false, false, 0, Outcome::timeout, Outcome::undamaged, "timeout"},
	};
	for (const Row &row : rows) {
		Judgement judgement = Judge(row.ending, row.expecting, row.outputIsExpected, row.bits);
		EXPECT_EQ(NameOf(judgement.check), std::string(NameOf(row.check))) << row.status;
		EXPECT_EQ(NameOf(judgement.outcome), std::string(NameOf(row.outcome))) << row.status;
		EXPECT_EQ(StatusText(row.ending), row.status);
	}
}

TEST(Outcome, TheColumnsARunCanGive)
{
	auto names = [](bool expecting, bool timed) {
		std::string text;
		for (Outcome outcome : Verdicts(expecting, timed))
			text += std::string(NameOf(outcome)) + " ";
		return text;
	};
	EXPECT_EQ(names(false, false), "detected passed killed ");
	EXPECT_EQ(names(true, false), "detected right silent killed ");
	EXPECT_EQ(names(false, true), "detected passed killed timeout ");
}

// A log file of the test's own, removed at the end.
struct LogFile {
	std::string path;
	explicit LogFile(const std::string &text)
	{
		char name[] = "/tmp/trials_unit_test.XXXXXX";
		int fd = mkstemp(name);
		path = name;
		EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
		close(fd);
	}
	~LogFile() { unlink(path.c_str()); }
};

Study SmallStudy(long shardK = 0, long shardN = 1)
{
	Study study;
	study.inputName = "in\tput";
	study.inputSize = 100;
	study.digest = std::string(64, 'a');
	Rate rate;
	MakeRate("0", &rate);
	study.rates.push_back(rate);
	MakeRate("0.01", &rate);
	study.rates.push_back(rate);
	study.trials = 4;
	study.base = 65534;
	study.check = {"sh", "-c", "exit 1", ""};
	study.timeout = "0.25";
	study.shardK = shardK;
	study.shardN = shardN;
	study.results.assign(2, std::vector<TrialResult>(4));
	for (long i = 0; i < 4; i++) {
		study.results[0][i] = {true, 0, "1", Outcome::detected, 10 + i};
		study.results[1][i] = {true, 5 + i, i == 3 ? "timeout" : "signal9",
		                       i == 3 ? Outcome::timeout : Outcome::killed, 1234};
	}
	return study;
}

std::string LogOf(const Study &study)
{
	std::string text = LogHeader(study);
	for (int r = 0; r < 2; r++)
		for (long i = study.shardK; i < study.trials; i += study.shardN)
			text += LogLine(study, r, i);
	return text;
}

// What a run writes, --merge reads back: every field, both shards.
TEST(Log, MergeReadsBackWhatARunWrote)
{
	LogFile even(LogOf(SmallStudy(0, 2))), odd(LogOf(SmallStudy(1, 2)));
	Study merged;
	Merge({odd.path, even.path}, &merged);
	Study written = SmallStudy();
	EXPECT_EQ(merged.inputName, written.inputName);
	EXPECT_EQ(merged.inputSize, written.inputSize);
	EXPECT_EQ(merged.base, written.base);
	EXPECT_EQ(merged.check, written.check);
	EXPECT_EQ(merged.timeout, "0.25");
	EXPECT_FALSE(merged.expecting);
	ASSERT_EQ(merged.results.size(), 2u);
	for (int r = 0; r < 2; r++)
		for (long i = 0; i < 4; i++) {
			const TrialResult &got = merged.results[r][i], &want = written.results[r][i];
			EXPECT_EQ(got.bits, want.bits);
			EXPECT_EQ(got.status, want.status);
			EXPECT_EQ(got.check, want.check);
			EXPECT_EQ(got.milliseconds, want.milliseconds);
		}
	EXPECT_EQ(LogLine(merged, 1, 2), "0.01\t2\t0\t7\tsignal9\tkilled\tkilled\t1.234\n");
}

// Logs that do not make one whole run are refused with one line.
TEST(Log, MergeRefusesWhatNoRunWrote)
{
	std::string whole = LogOf(SmallStudy());
	auto without = [&](const std::string &line) {
		std::string text = whole;
		text.erase(text.find(line), line.size());
		return text;
	};
	struct Row {
		std::string text;
		const char *said;
	} rows[] = {
	    {"hello\n", "is not a log of noisyline-trials"},
	    {without("# base\t65534\n"), "its header has no base line"},
	    {without("0.01\t3\t1\t8\ttimeout\ttimeout\ttimeout\t1.234\n"), "is cut short: its shard 0/1 holds trial 3 of rate 0.01"},
	    {whole + "0\t1\t65535\t0\t1\tdetected\tundamaged\t0.011\n", "repeats trial 1 of rate 0"},
	    {whole + "0\t4\t2\t0\t1\tdetected\tdetected\t0.011\n", "a line that is no trial"},
	};
	for (const Row &row : rows) {
		LogFile log(row.text);
		Study study;
		EXPECT_EXIT(Merge({log.path}, &study), testing::ExitedWithCode(2), row.said) << row.text;
	}
}

}  // namespace
