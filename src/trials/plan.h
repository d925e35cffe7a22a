// The trials of a run in their order: the shard's trials of the first row,
// then of the next; each logged in that order as soon as it and those
// before it are done, and each row done once its trials are.  Only the
// trials done but not yet logged are held.
#pragma once

#include <functional>
#include <map>
#include <utility>

#include "checks.h"
#include "study.h"

namespace trials {

struct Job {
	int row;
	long trial;
};

class Plan {
public:
	explicit Plan(const Study &study);
	bool More() const
	{
		return next.row < rows;
	}
	Job Next();
	// A trial has ended with result.
	void Done(Job job, const TrialResult &result);
	// Calls logged for each trial whose turn has come, in order, and
	// rowDone for each row then done.
	void Report(const std::function<void(Job, const TrialResult &)> &logged, const std::function<void(int)> &rowDone);
	bool Finished() const
	{
		return reported.row >= rows;
	}
	long Total() const
	{
		return total;
	}
	long Ended() const
	{
		return ended;
	}
	int RowsDone() const
	{
		return reported.row;
	}

private:
	const Study &study;
	int rows;
	long total = 0, ended = 0;
	Job next, reported;  // the next to start, and to log
	std::map<std::pair<int, long>, TrialResult> waiting;  // done, not yet logged

	void Skip(Job *job) const;  // to a trial there is, or past the last row
	void Advance(Job *job) const
	{
		job->trial += study.shardN;
		Skip(job);
	}
};

// What RunPlan does with the trials: starts one, ends one that a check
// came to (calling Plan::Done), logs one, says a row is done; and tick,
// called at each step, says when the next step is due at the latest
// (Running() ns, negative: not until a check ends).
struct PlanSteps {
	std::function<void(Job)> start;
	std::function<void(Ended &)> end;
	std::function<void(Job, const TrialResult &)> logged;
	std::function<void(int)> rowDone;
	std::function<long long()> tick;
};

// Runs the plan's trials on checks, as many at a time as it has room for.
void RunPlan(Plan *plan, CheckSet *checks, const PlanSteps &steps);

}  // namespace trials
