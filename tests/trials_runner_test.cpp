// noisyline-trials' runner in its layers: the set of running checks on
// real children of sh, and the trial plan against a fake set of checks
// that ends them in an order of the test's.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "checks.h"
#include "plan.h"
#include "process.h"
#include "study.h"

using namespace trials;

namespace {

class ChecksTest : public testing::Test {
protected:
	static void SetUpTestSuite()
	{
		SetUpSignals();  // SIGCHLD for the waits, and the tool the reaper
	}
	void SetUp() override
	{
		std::string name = testing::TempDir() + "trials_runner_test.XXXXXX";
		ASSERT_NE(mkdtemp(name.data()), nullptr);
		dir = name;
	}
	void TearDown() override
	{
		std::system(("rm -rf '" + dir + "'").c_str());
	}

	// Runs the sh script as the only check, to its end.
	Ended Run(Checks *checks, const std::string &script)
	{
		std::vector<std::string> argv = {"sh", "-c", script, dir};
		int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
		StartFailure failure;
		EXPECT_TRUE(checks->Start({7, "/bin/sh", argv, in, true, true, true}, &failure));
		EXPECT_FALSE(checks->Free());
		for (;;) {
			std::vector<Ended> ended = checks->Step(-1);
			if (!ended.empty()) {
				EXPECT_EQ(ended.size(), 1u);
				EXPECT_TRUE(checks->Free());
				return ended[0];
			}
		}
	}

	// Whether the process whose pid the check wrote into the file is alive:
	// not a zombie, which an init that is slow to reap (a container's) may
	// hold for a while once it is killed.
	bool Alive(const std::string &file) const
	{
		std::ifstream in(dir + "/" + file);
		pid_t pid = 0;
		in >> pid;
		EXPECT_GT(pid, 0) << file;
		if (pid <= 0 || kill(pid, 0) != 0)
			return false;
		std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
		std::string line;
		std::getline(stat, line);
		std::size_t close = line.rfind(')');
		return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
	}

	std::string dir;
};

constexpr long long ms = 1000000;

TEST_F(ChecksTest, ATimeOutKillsTheCheck)
{
	Checks checks(1, nullptr, 200 * ms);
	Ended ended = Run(&checks, "echo $$ >\"$0/pid\"; sleep 5");
	EXPECT_EQ(ended.tag, 7);
	EXPECT_TRUE(ended.timedOut);
	EXPECT_TRUE(WIFSIGNALED(ended.waitStatus) && WTERMSIG(ended.waitStatus) == SIGKILL);
	EXPECT_GE(ended.ns, 200 * ms);
	EXPECT_LT(ended.ns, 2000 * ms);
	EXPECT_FALSE(Alive("pid"));
}

// What the leader leaves in its group, and what left the group for one of
// its own in the session, end with it: the check is done at once, not when
// they would have.
TEST_F(ChecksTest, AGroupAndSessionThatOutliveTheLeaderEndWithIt)
{
	Checks checks(1, nullptr, 0);
	Ended ended = Run(&checks,
	                  "sleep 5 & echo $! >\"$0/group\"; perl -e 'setpgrp(0, 0); sleep 5' & echo $! >\"$0/session\"; "
	                  "sleep 0.1; exit 3");
	EXPECT_FALSE(ended.timedOut);
	EXPECT_TRUE(WIFEXITED(ended.waitStatus) && WEXITSTATUS(ended.waitStatus) == 3);
	EXPECT_LT(ended.ns, 1000 * ms);
	EXPECT_FALSE(Alive("group"));
	if (Adopts())
		EXPECT_FALSE(Alive("session"));
	else
		std::system(("kill \"$(cat '" + dir + "/session')\"").c_str());  // no reaper under this emulator
}

// Output that comes after the leader ended, from a process that left its
// session and still holds the pipe, is read, up to the grace it is given;
// the time is the leader's, and the output is compared as a whole.
TEST_F(ChecksTest, OutputAfterExitIsRead)
{
	std::string expected = "early\nlate\n";
	Checks checks(1, &expected, 0);
	Ended ended = Run(&checks, "echo early; setsid sh -c 'sleep 0.3; echo late; echo errors >&2' & sleep 0.1");
	EXPECT_EQ(ended.out, expected);
	EXPECT_EQ(ended.err, "errors\n");
	EXPECT_TRUE(ended.outIsExpected);
	EXPECT_LT(ended.ns, 250 * ms);

	Ended prefix = Run(&checks, "printf early");
	EXPECT_EQ(prefix.out, "early");
	EXPECT_FALSE(prefix.outIsExpected);
}

// A set of checks that ends them in the order given: by the order they
// were started in.  Step ends one at a time.
class FakeChecks : public CheckSet {
public:
	FakeChecks(std::size_t size, std::vector<long> order, std::vector<std::string> *events)
	    : size(size), order(std::move(order)), events(events)
	{
	}
	void Start(long tag)
	{
		running.push_back(tag);
	}
	bool Free() const override
	{
		return running.size() < size;
	}
	std::vector<Ended> Step(long long) override
	{
		long tag = order.at(next++);
		auto found = std::find(running.begin(), running.end(), tag);
		EXPECT_NE(found, running.end()) << "check " << tag << " is not running";
		if (found == running.end())
			return {};
		running.erase(found);
		events->push_back("end " + std::to_string(tag));
		return {{tag, 0, false, tag * ms, false, "", ""}};
	}

private:
	std::size_t size;
	std::vector<long> order;
	std::size_t next = 0;
	std::vector<long> running;
	std::vector<std::string> *events;
};

// What a plan did, step by step: the checks ended, the trials logged with
// what each came to, the rows done.
std::vector<std::string> RunFake(const Study &study, std::size_t jobs, const std::vector<long> &order)
{
	std::vector<std::string> events;
	Plan plan(study);
	FakeChecks checks(jobs, order, &events);
	std::vector<Job> started;
	PlanSteps steps = {
	    [&](Job job) {
		    checks.Start(static_cast<long>(started.size()));
		    started.push_back(job);
	    },
	    [&](Ended &ended) {
		    Job job = started[static_cast<std::size_t>(ended.tag)];
		    plan.Done(job, {true, 100 * job.row + job.trial, "0", Outcome::passed, ended.ns / ms});
	    },
	    [&](Job job, const TrialResult &result) {
		    events.push_back("log " + std::to_string(job.row) + "/" + std::to_string(job.trial) + " " +
		                     std::to_string(result.bits));
	    },
	    [&](int row) { events.push_back("row " + std::to_string(row)); },
	    [] { return -1LL; },
	};
	RunPlan(&plan, &checks, steps);
	EXPECT_EQ(plan.Ended(), plan.Total());
	return events;
}

Study TwoRows(long trials, long shardK, long shardN)
{
	Study study;
	study.rows = {{"0.01", 0.01f, 327}, {"0.1", 0.1f, 3276}};
	study.trials = trials;
	study.shardK = shardK;
	study.shardN = shardN;
	return study;
}

TEST(Plan, TrialsLoggedInOrderWhateverOrderTheyEnd)
{
	std::vector<std::string> want = {"end 2",      "end 0",      "log 0/0 0", "end 1",   "log 0/1 1",
	                                 "log 0/2 2",  "row 0",      "end 5",     "end 3",   "log 1/0 100",
	                                 "end 4",      "log 1/1 101", "log 1/2 102", "row 1"};
	EXPECT_EQ(RunFake(TwoRows(3, 0, 1), 3, {2, 0, 1, 5, 3, 4}), want);
}

TEST(Plan, AShardsTrialsLoggedInOrder)
{
	// Shard 1/2 of 6 trials: trials 1, 3 and 5 of each row.
	std::vector<std::string> want = {"end 2",     "end 0",       "log 0/1 1",   "end 1",       "log 0/3 3",
	                                 "log 0/5 5", "row 0",       "end 5",       "end 3",       "log 1/1 101",
	                                 "end 4",     "log 1/3 103", "log 1/5 105", "row 1"};
	EXPECT_EQ(RunFake(TwoRows(6, 1, 2), 3, {2, 0, 1, 5, 3, 4}), want);
}

// One at a time, or more at a time than there are trials.
TEST(Plan, AsManyAtATimeAsThereIsRoomFor)
{
	std::vector<std::string> one = {"end 0", "log 0/0 0",   "end 1", "log 0/1 1",   "row 0",
	                                "end 2", "log 1/0 100", "end 3", "log 1/1 101", "row 1"};
	EXPECT_EQ(RunFake(TwoRows(2, 0, 1), 1, {0, 1, 2, 3}), one);
	std::vector<std::string> all = {"end 3", "end 1",     "end 2",     "end 0", "log 0/0 0",
	                                "log 0/1 1", "row 0", "log 1/0 100", "log 1/1 101", "row 1"};
	EXPECT_EQ(RunFake(TwoRows(2, 0, 1), 8, {3, 1, 2, 0}), all);
}

}  // namespace
