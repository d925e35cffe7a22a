/*
 * Hands out a shard's trials row by row and logs them in that order, whatever order they end in.
 * Next moves one cursor on by shardN, Done parks a result in waiting, and Report moves a second
 * cursor, stopping at the first trial not yet there. RunPlan repeats this until the second cursor
 * is past the last row.
 */
#include "plan.h"

namespace trials {

Plan::Plan(const Study &study) : study(study), rows(static_cast<int>(study.rows.size()))
{
	for (int r = 0; r < rows; r++) {
		long trials = TrialsOf(study, r);
		// Rounded up: of 10 trials, shardK 1 and shardN 4 take 1, 5 and 9, and (10 - 1 + 3) / 4 =
		// 3.
		if (trials > study.shardK)
			total += (trials - study.shardK + study.shardN - 1) / study.shardN;
	}
	next = {0, study.shardK};
	Skip(&next);
	reported = {0, study.shardK};
}

void Plan::Skip(Job *job) const
{
	while (job->row < rows && job->trial >= TrialsOf(study, job->row))
		*job = {job->row + 1, study.shardK};
}

Job Plan::Next()
{
	Job job = next;
	Advance(&next);
	return job;
}

void Plan::Done(Job job, const TrialResult &result)
{
	waiting[{job.row, job.trial}] = result;
	ended++;
}

void Plan::Report(const std::function<void(Job, const TrialResult &)> &logged, const std::function<void(int)> &rowDone)
{
	while (reported.row < rows) {
		if (reported.trial >= TrialsOf(study, reported.row)) {
			rowDone(reported.row);
			reported = {reported.row + 1, study.shardK};
			continue;
		}
		auto found = waiting.find({reported.row, reported.trial});
		if (found == waiting.end())
			return;
		logged(reported, found->second);
		waiting.erase(found);
		reported.trial += study.shardN;
	}
}

void RunPlan(Plan *plan, CheckSet *checks, const PlanSteps &steps)
{
	while (!plan->Finished()) {
		while (checks->Free() && plan->More())
			steps.start(plan->Next());
		for (Ended &ended : checks->Step(steps.tick()))
			steps.end(ended);
		plan->Report(steps.logged, steps.rowDone);
	}
}

}  // namespace trials
