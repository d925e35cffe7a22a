#include "runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "checks.h"
#include "damage.h"
#include "files.h"
#include "place.h"
#include "plan.h"
#include "process.h"
#include "progress.h"
#include "say.h"
#include "served.h"

namespace trials {

namespace {

bool progressShown = false;

// A trial that takes longer than this to start (a damaged copy of many
// megabytes) is followed by a look at the running checks.
constexpr long long slowStartNs = 1000000LL;

// The trials run on the checks: each started in a place of its own (a
// directory, for the damaged file), ended when its check has ended, and
// reported in the plan's order.
class Runner {
public:
	Runner(Study *study, const Run &run)
	    : study(*study), run(run), plan(*study),
	      checks(Slots(), study->expecting ? &run.expected : nullptr, run.timeoutNs, study->detectedIf),
	      served(run.serve ? Slots() : 0, run.checkProgram, study->check,
	             study->expecting ? &run.expected : nullptr, run.timeoutNs)
	{
	}
	void Go(const std::function<void(int, long, const TrialResult &)> &logged, const std::function<void(int)> &rowDone);

private:
	// The trial in a place, while its check runs.
	struct Trial {
		bool busy = false;
		Job job = {0, 0};
		long bits = 0;
		bool keepable = false;  // its outcome may be one that -k keeps
		std::string damaged;    // the damaged file, when keepable
	};
	Study &study;
	const Run &run;
	Plan plan;
	Checks checks;
	Served served;
	std::vector<Place> places;
	std::vector<Trial> trials;  // by place
	int null = -1;
	bool named = false;  // the check is given the file's name
	bool terminal = false;
	std::string damaged;  // the trial being started
	std::string path;     // its file
	std::string request;  // and with --serve the check's request line
	std::vector<std::string> outPaths;  // by place: where a served check's output goes, with -e
	long long startedAt = 0;
	long long shownAt = -1;

	// The trials at a time: -j, or fewer when there are fewer.
	std::size_t Slots() const
	{
		return static_cast<std::size_t>(run.jobs < plan.Total() ? run.jobs : plan.Total());
	}
	std::string Where(Job job) const
	{
		return " (" + RowName(study, job.row) + ", trial " + std::to_string(job.trial) + ")";
	}
	[[noreturn]] void Refuse(Job job, const std::string &what, int error) const;
	bool Keepable(long bits) const;
	[[noreturn]] void CannotStart(Job job, const StartFailure &failure) const;
	void StartTrial(Job job);
	void Ask(std::size_t p, const std::string &path);
	void EndTrial(Ended &ended);
	long long Progress();
};

void Runner::Refuse(Job job, const std::string &what, int error) const
{
	std::string full;
	if (error == ENOSPC || error == EDQUOT)
		full = "; TMPDIR '" + Printable(run.tmpdir) +
		       "' must hold a damaged copy of the input for each of the -j trials at a time";
	Fail(what + ": " + ErrorText(error) + full + Where(job));
}

// Ends the run on a check that could not start.
void Runner::CannotStart(Job job, const StartFailure &failure) const
{
	if (failure.call && std::string(failure.call) == "fork")
		Fail("fork: " + ErrorText(failure.error));
	if (failure.call)
		Refuse(job, failure.call, failure.error);
	Fail("cannot run the check command '" + Printable(study.check[0]) + "': " + ErrorText(failure.error) + Where(job));
}

// Whether a trial with these bits changed may come to an outcome that -k
// keeps: only such a trial's files and output are held.
bool Runner::Keepable(long bits) const
{
	if (!run.keeping)
		return false;
	if (bits == 0)
		return Holds(run.keeping->outcomes, Outcome::undamaged);
	for (Outcome verdict : Verdicts(study.expecting, !study.timeout.empty()))
		if (Holds(run.keeping->outcomes, verdict))
			return true;
	return false;
}

// Makes the trial's damaged file in a free place and starts its check
// there.  A trial that took long to start is followed by a look at the
// running checks: making a large damaged file takes long enough to matter
// to their time limits.
void Runner::StartTrial(Job job)
{
	long long begun = Now();
	std::size_t p = 0;
	while (trials[p].busy)
		p++;
	Trial &trial = trials[p];
	trial.busy = true;
	trial.job = job;
	trial.bits = DamageTrial(run.input, study, job.row, job.trial, &damaged);
	trial.keepable = Keepable(trial.bits);
	if (int error = places[p].Make(run.input, damaged, TrialName(study, job.row, job.trial), &path))
		Refuse(job, "cannot write a damaged copy of the input", error);
	if (trial.keepable)
		trial.damaged.swap(damaged);  // and its room, for the next one
	if (run.serve) {
		Ask(p, path);
		return;
	}
	// The check's input: the file, from its start, or with {} an empty one.
	int in = named ? dup(null) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (in < 0)
		Refuse(job, "cannot open a damaged copy of the input", errno);
	std::vector<std::string> argv;
	for (const std::string &word : study.check)
		argv.push_back(FillIn(word, path));
	std::string program = run.checkProgram.empty() ? FindCheck(argv[0]) : run.checkProgram;
	// The output is read for -e and for a trial that may be kept, the
	// errors for the latter, both for --detected-if (searched as they come,
	// not held); else both go to /dev/null.
	bool searched = !study.detectedIf.empty();
	CheckStart start = {static_cast<long>(p), program, argv, in, study.expecting || trial.keepable || searched,
	                    trial.keepable || searched, trial.keepable};
	StartFailure failure;
	if (!checks.Start(start, &failure))
		CannotStart(job, failure);
	if (Now() - begun > slowStartNs)
		checks.Tend();
}

// Sends the trial's request to its slot's served check.
void Runner::Ask(std::size_t p, const std::string &path)
{
	Trial &trial = trials[p];
	const std::string &outPath = outPaths[p];
	request.assign(path);
	if (!outPath.empty())
		request.append("\t").append(outPath);
	request.push_back('\n');
	Request asked = {static_cast<long>(p), request, outPath, trial.keepable};
	StartFailure failure;
	if (!served.Ask(p, asked, &failure))
		CannotStart(trial.job, failure);
}

// Judges the trial whose check ended, counts it, keeps it if -k asks, and
// empties its place.
void Runner::EndTrial(Ended &ended)
{
	Trial &trial = trials[static_cast<std::size_t>(ended.tag)];
	Ending ending = {ended.waitStatus, ended.timedOut};
	Judgement judgement = Judge(ending, study.expecting, ended.outIsExpected, trial.bits, ended.flagged);
	TrialResult result = {true, trial.bits, StatusText(ending), judgement.verdict,
	                      static_cast<long>(ended.ns / 1000000)};
	Record(&study.tallies[trial.job.row], trial.job.trial, trial.bits, judgement.verdict);
	if (run.counted)
		run.counted(study, trial.job.row, trial.job.trial, judgement.verdict);
	if (run.keeping && Holds(run.keeping->outcomes, judgement.outcome))
		Keep(*run.keeping, study, trial.job.row, trial.job.trial, judgement.outcome, trial.damaged, ended.out,
		     ended.err);
	places[static_cast<std::size_t>(ended.tag)].Look();  // what the check changed is made again
	trial.busy = false;
	plan.Done(trial.job, result);
}

// Shows the progress line, when standard error is a terminal, once a
// second; returns when it is next due (-1: never).
// The line itself, and when it is due, are progress.cpp's.  Returns when
// the next line is due (Running() ns), or -1 when none will be.
long long Runner::Progress()
{
	if (!run.progress)
		return -1;
	ProgressState state = {run.progress, terminal, shownAt};
	ProgressFigures figures = {study.flipping ? "counts" : "rates", plan.RowsDone(), study.rows.size(), plan.Ended(),
	                           plan.Total()};
	std::string line = ProgressLine(&state, figures, (Running() - startedAt) / 1000000000LL);
	shownAt = state.shownAt;
	if (!line.empty()) {
		WriteAll(STDERR_FILENO, line);
		progressShown = progressShown || terminal;
	}
	long long every = terminal ? 1 : fileProgressSeconds;
	return startedAt + ((shownAt < 0 ? 0 : shownAt) + every) * 1000000000LL;
}

void Runner::Go(const std::function<void(int, long, const TrialResult &)> &logged,
                const std::function<void(int)> &rowDone)
{
	null = open("/dev/null", O_RDWR | O_CLOEXEC);
	if (null < 0)
		Fail("cannot open /dev/null: " + ErrorText(errno));
	for (const std::string &word : study.check)
		FillIn(word, "", nullptr, &named);
	terminal = isatty(STDERR_FILENO);
	study.tallies.clear();
	for (std::size_t r = 0; r < study.rows.size(); r++)
		study.tallies.push_back(MakeTally(TrialsOf(study, static_cast<int>(r)), study.rows[r].flips < 0));
	std::size_t count = Slots();
	trials.resize(count);
	for (std::size_t p = 0; p < count; p++)
		places.emplace_back(run.tmp + "/" + std::to_string(p), named);
	for (std::size_t p = 0; p < count; p++)
		outPaths.push_back(study.expecting ? run.tmp + "/" + std::to_string(p) + "/output" : "");
	startedAt = Running();
	PlanSteps steps = {
	    [&](Job job) { StartTrial(job); },
	    [&](Ended &ended) { EndTrial(ended); },
	    [&](Job job, const TrialResult &result) { logged(job.row, job.trial, result); },
	    [&](int row) {
		    ClearProgress();
		    rowDone(row);
	    },
	    [&] { return Progress(); },
	};
	RunPlan(&plan, run.serve ? static_cast<CheckSet *>(&served) : &checks, steps);
	served.End();
	ClearProgress();
	close(null);
	places.clear();
	EndSession(-1);  // what the checks left that outlived their sessions
}

}  // namespace

std::string FindCheck(const std::string &name)
{
	return name.find('/') != std::string::npos ? name : FindProgram(name);
}

void RunTrials(Study *study, const Run &run, const std::function<void(int, long, const TrialResult &)> &logged,
               const std::function<void(int)> &rowDone)
{
	Runner(study, run).Go(logged, rowDone);
}

void ClearProgress()
{
	if (progressShown) {
		WriteAll(STDERR_FILENO, "\r\033[K");
		progressShown = false;
	}
}

}  // namespace trials
