#include "runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "damage.h"
#include "files.h"
#include "process.h"
#include "progress.h"
#include "say.h"

namespace trials {

namespace {

bool progressShown = false;

// A place for one trial at a time: a directory of its own, for the damaged
// file, and the running check.
struct Slot {
	std::string dir;
	int writer = -1;  // the damaged file, but with {}: kept open from trial to trial
	pid_t pid = 0;  // the check, 0 when the slot is free
	int rate = 0;
	long trial = 0;
	long bits = 0;
	bool keepable = false;  // its outcome may be one that -k keeps
	std::string damaged;    // the damaged file, when keepable
	int out = -1, err = -1;  // read ends of the check's output and errors
	std::string outText, errText;  // when keepable
	std::size_t outSize = 0;
	bool outIsExpected = true;  // so far
	long long started = 0, ended = -1, deadline = -1;
	bool timedOut = false;
	int waitStatus = 0;
	long long drainUntil = -1;  // after the check ended, its pipes are read until then at most
};

// After a check has ended and its group is killed, whatever still holds
// its output (a process that left the group) is given this long to close it.
constexpr long long drainGraceNs = 1000000000LL;

// A trial that takes longer than this to start (a damaged copy of many
// megabytes) is followed by a look at the running checks.
constexpr long long slowStartNs = 1000000LL;

class Runner {
public:
	Runner(Study *study, const Run &run) : study(*study), run(run) {}
	void Go(const std::function<void(int, long)> &logged, const std::function<void(int)> &rowDone);

private:
	Study &study;
	const Run &run;
	std::vector<Slot> slots;
	int null = -1;
	bool named = false;   // the check is given the file's name
	bool terminal = false;
	std::string damaged;  // the trial being started
	long long startedAt = 0;
	long long shownAt = -1;
	long finished = 0, total = 0, rowsDone = 0;

	std::string Where(const Slot &slot) const
	{
		return " (" + RowName(study, slot.rate) + ", trial " + std::to_string(slot.trial) + ")";
	}
	[[noreturn]] void Refuse(const Slot &slot, const std::string &what, int error) const;
	bool Keepable(long bits) const;
	int MakeDamaged(Slot *slot, std::string *path);
	void Begin(Slot *slot, int rate, long trial);
	void Read(Slot *slot, bool out);
	void Tend(bool block);
	bool Done(const Slot &slot) const
	{
		return slot.pid && slot.ended >= 0 && slot.out < 0 && slot.err < 0;
	}
	void End(Slot *slot);
	void Progress();
};

void Runner::Refuse(const Slot &slot, const std::string &what, int error) const
{
	std::string full;
	if (error == ENOSPC || error == EDQUOT)
		full = "; TMPDIR '" + Printable(run.tmpdir) +
		       "' must hold a damaged copy of the input for each of the -j trials at a time";
	Fail(what + ": " + ErrorText(error) + full + Where(slot));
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

// Writes the damaged file into the slot's directory, made again if the
// last check removed it.  Returns the check's standard input, which the
// caller closes: the file, from its start, or with {} an empty one; or -1
// with errno set.  Without {} the file stays from trial to trial and is
// written over, and cut to its size again, whatever a check did to it;
// each check reads it through a descriptor of its own.
int Runner::MakeDamaged(Slot *slot, std::string *path)
{
	std::string dir = named ? slot->dir + "/check" : slot->dir;
	*path = named ? dir + "/" + TrialName(study, slot->rate, slot->trial) + ".damaged" : dir + "/damaged";
	if (!named && slot->writer >= 0) {
		for (std::size_t done = 0; done < damaged.size();) {
			ssize_t n = pwrite(slot->writer, damaged.data() + done, damaged.size() - done, static_cast<off_t>(done));
			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0)
				return -1;
			done += static_cast<std::size_t>(n);
		}
		if (ftruncate(slot->writer, static_cast<off_t>(damaged.size())) != 0)
			return -1;
		return open(path->c_str(), O_RDONLY | O_CLOEXEC);
	}
	for (int attempt = 0;; attempt++) {
		int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
		if (fd >= 0) {
			int error = WriteAll(fd, damaged);
			if (error == 0 && !named) {
				slot->writer = fd;
				return open(path->c_str(), O_RDONLY | O_CLOEXEC);
			}
			close(fd);
			errno = error;
			return error ? -1 : dup(null);  // the check's input is empty
		}
		if (errno != ENOENT || attempt == 2)
			return -1;
		if (mkdir(slot->dir.c_str(), 0700) != 0 && errno != EEXIST)
			return -1;
		if (named && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
			return -1;
	}
}

void Runner::Begin(Slot *slot, int rate, long trial)
{
	Slot fresh;
	fresh.dir = slot->dir;
	fresh.writer = slot->writer;
	fresh.damaged.swap(slot->damaged);  // its room, for the next kept trial
	*slot = std::move(fresh);
	slot->rate = rate;
	slot->trial = trial;
	slot->bits = DamageTrial(run.input, study, rate, trial, &damaged);
	slot->keepable = Keepable(slot->bits);
	std::string path;
	int in = MakeDamaged(slot, &path);
	if (in < 0)
		Refuse(*slot, "cannot write a damaged copy of the input", errno);
	if (slot->keepable)
		slot->damaged.swap(damaged);
	std::vector<std::string> argv;
	for (const std::string &word : study.check) {
		std::string given;
		for (std::size_t start = 0;;) {
			std::size_t at = word.find("{}", start);
			given += word.substr(start, at == std::string::npos ? std::string::npos : at - start);
			if (at == std::string::npos)
				break;
			given += path;
			start = at + 2;
		}
		argv.push_back(given);
	}
	// The output is read for -e and for a trial that may be kept, the
	// errors for the latter; else both go to /dev/null.
	bool readOut = study.expecting || slot->keepable, readErr = slot->keepable;
	int out[2] = {-1, null}, err[2] = {-1, null};  // the write ends are the check's
	if (readOut && (pipe2(out, O_CLOEXEC) != 0 || fcntl(out[0], F_SETFL, O_NONBLOCK) != 0))
		Refuse(*slot, "pipe", errno);
	if (readErr && (pipe2(err, O_CLOEXEC) != 0 || fcntl(err[0], F_SETFL, O_NONBLOCK) != 0))
		Refuse(*slot, "pipe", errno);
	std::string program = run.checkProgram.empty() ? FindCheck(argv[0]) : run.checkProgram;
	slot->started = Now();
	Started started = program.empty() ? Started{-1, ENOENT, false}
	                                  : Start(program, argv, in, out[1], err[1]);
	close(in);
	if (readOut) {
		close(out[1]);
		slot->out = out[0];
	}
	if (readErr) {
		close(err[1]);
		slot->err = err[0];
	}
	if (started.pid < 0) {
		if (started.forkFailed)
			Fail("fork: " + ErrorText(started.error));
		Fail("cannot run the check command '" + Printable(argv[0]) + "': " + ErrorText(started.error) + Where(*slot));
	}
	slot->pid = started.pid;
	slot->deadline = run.timeoutNs ? slot->started + run.timeoutNs : -1;
}

void Runner::Read(Slot *slot, bool out)
{
	int &fd = out ? slot->out : slot->err;
	std::string chunk;
	bool open = Drain(fd, &chunk);
	if (out && study.expecting) {
		const std::string &expected = run.expected;
		slot->outIsExpected = slot->outIsExpected && slot->outSize + chunk.size() <= expected.size() &&
		                      expected.compare(slot->outSize, chunk.size(), chunk) == 0;
		slot->outSize += chunk.size();
	}
	if (slot->keepable)
		(out ? slot->outText : slot->errText) += chunk;
	if (!open)
		fd = -1;
}

void Runner::End(Slot *slot)
{
	TrialResult &result = study.results[slot->rate][slot->trial];
	Ending ending = {slot->waitStatus, slot->timedOut};
	Judgement judgement = Judge(ending, study.expecting,
	                            slot->outIsExpected && slot->outSize == run.expected.size(), slot->bits);
	result.done = true;
	result.bits = slot->bits;
	result.status = StatusText(ending);
	result.verdict = judgement.verdict;
	Record(&study.tallies[slot->rate], slot->trial, slot->bits, judgement.verdict);
	if (run.keeping && Holds(run.keeping->outcomes, judgement.outcome))
		Keep(*run.keeping, study, slot->rate, slot->trial, slot->damaged, slot->outText, slot->errText);
	if (named)
		RemoveTree(slot->dir + "/check");  // and whatever the check made there
	slot->pid = 0;
}

// The line itself and when it is due: progress.cpp.
void Runner::Progress()
{
	ProgressState state = {run.progress, terminal, shownAt};
	ProgressFigures figures = {study.flipping ? "counts" : "rates", rowsDone, study.rows.size(), finished, total};
	std::string line = ProgressLine(&state, figures, (Now() - startedAt) / 1000000000LL);
	shownAt = state.shownAt;
	if (!line.empty())
		WriteAll(STDERR_FILENO, line);
	progressShown = progressShown || (!line.empty() && terminal);
}

void Runner::Go(const std::function<void(int, long)> &logged, const std::function<void(int)> &rowDone)
{
	null = open("/dev/null", O_RDWR | O_CLOEXEC);
	if (null < 0)
		Fail("cannot open /dev/null: " + ErrorText(errno));
	named = false;
	for (const std::string &word : study.check)
		named = named || word.find("{}") != std::string::npos;
	terminal = isatty(STDERR_FILENO);

	std::vector<std::pair<int, long>> jobs;
	std::vector<long> perRate(study.rows.size()), doneOfRate(study.rows.size());
	for (std::size_t r = 0; r < study.rows.size(); r++)
		for (long i = study.shardK; i < TrialsOf(study, static_cast<int>(r)); i += study.shardN) {
			jobs.push_back({static_cast<int>(r), i});
			perRate[r]++;
		}
	study.results.clear();
	study.tallies.clear();
	for (std::size_t r = 0; r < study.rows.size(); r++) {
		study.results.emplace_back(TrialsOf(study, static_cast<int>(r)));
		study.tallies.push_back(MakeTally(TrialsOf(study, static_cast<int>(r)), study.rows[r].flips < 0));
	}
	total = static_cast<long>(jobs.size());
	long count = run.jobs < total ? run.jobs : total;
	slots.resize(static_cast<std::size_t>(count));
	for (std::size_t s = 0; s < slots.size(); s++)
		slots[s].dir = run.tmp + "/" + std::to_string(s);
	startedAt = Now();

	std::size_t next = 0, logs = 0;
	while (finished < total) {
		// The running checks are looked after between trials that took
		// long to start: making a large damaged file takes long enough to
		// matter to their time limits.
		for (Slot &slot : slots)
			if (!slot.pid && next < jobs.size()) {
				long long begun = Now();
				Begin(&slot, jobs[next].first, jobs[next].second);
				next++;
				if (Now() - begun > slowStartNs)
					Tend(false);
			}
		Tend(true);
		for (Slot &slot : slots) {
			if (!Done(slot))
				continue;
			study.results[slot.rate][slot.trial].milliseconds = (slot.ended - slot.started) / 1000000;
			int rate = slot.rate;
			End(&slot);
			finished++;
			doneOfRate[rate]++;
		}
		while (logs < jobs.size() && study.results[jobs[logs].first][jobs[logs].second].done) {
			logged(jobs[logs].first, jobs[logs].second);
			logs++;
		}
		while (rowsDone < static_cast<long>(study.rows.size()) && doneOfRate[rowsDone] == perRate[rowsDone]) {
			ClearProgress();
			rowDone(static_cast<int>(rowsDone++));
		}
		Progress();
	}
	ClearProgress();
	close(null);
	for (Slot &slot : slots)
		if (slot.writer >= 0)
			close(slot.writer);
}

// Reads what the checks wrote, reaps those that ended and kills those out
// of time; when block, waits for one of these first, or for the next
// second of the progress line.
void Runner::Tend(bool block)
{
	std::vector<pollfd> fds;
	std::vector<std::pair<Slot *, bool>> owners;
	long long deadline = block ? -1 : Now();
	for (Slot &slot : slots) {
		if (!slot.pid)
			continue;
		if (Done(slot))
			deadline = Now();  // it is to be ended now, not after the next event
		for (bool out : {true, false})
			if (int fd = out ? slot.out : slot.err; fd >= 0) {
				fds.push_back({fd, POLLIN, 0});
				owners.push_back({&slot, out});
			}
		long long until = slot.ended >= 0 ? slot.drainUntil : slot.deadline;
		if (until >= 0 && (deadline < 0 || until < deadline))
			deadline = until;
	}
	if (block && terminal) {
		long long second = startedAt + (shownAt + 1) * 1000000000LL;
		deadline = deadline < 0 || second < deadline ? second : deadline;
	}
	Wait(fds.data(), fds.size(), deadline);
	for (std::size_t f = 0; f < fds.size(); f++)
		if (fds[f].revents)
			Read(owners[f].first, owners[f].second);
	pid_t pid;
	int status;
	while (Reap(&pid, &status))
		for (Slot &slot : slots)
			if (slot.pid == pid && slot.ended < 0) {
				slot.ended = Now();
				slot.waitStatus = status;
				slot.drainUntil = slot.ended + drainGraceNs;
				// What its group wrote before it was killed.
				for (bool out : {true, false})
					if ((out ? slot.out : slot.err) >= 0)
						Read(&slot, out);
			}
	long long now = Now();
	for (Slot &slot : slots) {
		if (!slot.pid)
			continue;
		if (slot.ended < 0 && slot.deadline >= 0 && now >= slot.deadline) {
			KillGroup(slot.pid);
			slot.timedOut = true;
			slot.deadline = -1;
		}
		if (slot.ended >= 0 && now >= slot.drainUntil)
			for (int *fd : {&slot.out, &slot.err})
				if (*fd >= 0) {
					close(*fd);
					*fd = -1;
				}
	}
}

}  // namespace

std::string FindCheck(const std::string &name)
{
	return name.find('/') != std::string::npos ? name : FindProgram(name);
}

void RunTrials(Study *study, const Run &run, const std::function<void(int, long)> &logged,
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
