#include "checks.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "match.h"
#include "process.h"
#include "say.h"

namespace trials {

namespace {

// After a check has ended and its group is killed, whatever still holds
// its output (a process that left the session) is given this long to
// close it.
constexpr long long drainGraceNs = 1000000000LL;

// The longest wait while checks run: a stop of the tool is taken to begin
// when the wait before it ended (Running), so that this bounds what a stop
// takes from the checks' times.
constexpr long long tickNs = 100000000LL;

// A line longer than this is searched in pieces of this length, so that a
// check that writes without a line feed cannot fill the memory.
constexpr std::size_t longestLine = 1 << 20;

}  // namespace

Checks::Checks(std::size_t size, const std::string *expected, long long timeoutNs, const std::string &pattern)
    : checks(size), expected(expected), timeoutNs(timeoutNs), pattern(pattern)
{
	null = open("/dev/null", O_RDWR | O_CLOEXEC);
	if (null < 0)
		Fail("cannot open /dev/null: " + ErrorText(errno));
}

Checks::~Checks()
{
	close(null);
}

bool Checks::Free() const
{
	for (const Check &check : checks)
		if (!check.pid)
			return true;
	return false;
}

bool Checks::Start(const CheckStart &start, StartFailure *failure)
{
	Check *check = nullptr;
	for (Check &c : checks)
		if (!c.pid && !check)
			check = &c;
	*check = Check();
	check->tag = start.tag;
	check->hold = start.hold;
	int out[2] = {-1, null}, err[2] = {-1, null};  // the write ends are the check's
	bool piped = (!start.readOut || (pipe2(out, O_CLOEXEC) == 0 && fcntl(out[0], F_SETFL, O_NONBLOCK) == 0)) &&
	             (!start.readErr || (pipe2(err, O_CLOEXEC) == 0 && fcntl(err[0], F_SETFL, O_NONBLOCK) == 0));
	if (!piped) {
		*failure = {"pipe", errno};
		return false;
	}
	check->started = Running();
	Started started = start.program.empty() ? Started{-1, ENOENT, nullptr}
	                                        : trials::Start(start.program, start.argv, start.in, out[1], err[1]);
	close(start.in);
	for (int *pipe : {out, err})
		if (pipe[0] >= 0)
			close(pipe[1]);
	check->out = out[0];
	check->err = err[0];
	if (started.pid < 0) {
		*failure = {started.call, started.error};
		return false;
	}
	check->pid = started.pid;
	check->deadline = timeoutNs ? check->started + timeoutNs : -1;
	return true;
}

void Checks::Read(Check *check, bool out)
{
	int &fd = out ? check->out : check->err;
	std::string chunk;
	bool open = Drain(fd, &chunk);
	if (out && expected) {
		check->outIsExpected = check->outIsExpected && check->outSize + chunk.size() <= expected->size() &&
		                       expected->compare(check->outSize, chunk.size(), chunk) == 0;
		check->outSize += chunk.size();
	}
	if (check->hold)
		(out ? check->outText : check->errText) += chunk;
	Search(check, out, chunk, !open);
	if (!open)
		fd = -1;
}

// Searches the lines that chunk completes for the pattern, keeping the one
// still being written; at the end, that one too.
void Checks::Search(Check *check, bool out, const std::string &chunk, bool atEnd)
{
	if (pattern.empty() || check->flagged)
		return;
	std::string &line = check->partial[out ? 0 : 1];
	line += chunk;
	std::size_t end = line.rfind('\n');
	if (end != std::string::npos) {
		check->flagged = InAnyLine(line.substr(0, end + 1), pattern);
		line.erase(0, end + 1);
	}
	if (!check->flagged && (atEnd || line.size() >= longestLine)) {
		check->flagged = InAnyLine(line, pattern);
		line.clear();
	}
}

// A check's leader has ended: what its group wrote before it was killed is
// read, and what is left of its session is ended.
void Checks::Reaped(pid_t pid, int status)
{
	for (Check &check : checks)
		if (check.pid == pid && check.ended < 0) {
			check.ended = Running();
			check.waitStatus = status;
			check.drainUntil = check.ended + drainGraceNs;
			EndSession(pid);
			for (bool out : {true, false})
				if ((out ? check.out : check.err) >= 0)
					Read(&check, out);
		}
}

// Reads what the checks wrote, reaps those that ended and kills those out
// of time; waits for one of these first, or until deadline.
void Checks::Look(long long deadline)
{
	std::vector<pollfd> fds;
	std::vector<std::pair<Check *, bool>> owners;
	long long now = Running();
	for (Check &check : checks) {
		if (!check.pid)
			continue;
		if (Done(check))
			deadline = now;  // it is to be ended now, not after the next event
		for (bool out : {true, false})
			if (int fd = out ? check.out : check.err; fd >= 0) {
				fds.push_back({fd, POLLIN, 0});
				owners.push_back({&check, out});
			}
		long long until = check.ended >= 0 ? check.drainUntil : check.deadline;
		if (until >= 0 && (deadline < 0 || until < deadline))
			deadline = until;
	}
	if (deadline < 0 || deadline > now + tickNs)
		deadline = now + tickNs;
	// Wait counts on Now(): the same span from there.
	Wait(fds.data(), fds.size(), Now() + (deadline - now));
	for (std::size_t f = 0; f < fds.size(); f++)
		if (fds[f].revents)
			Read(owners[f].first, owners[f].second);
	pid_t pid;
	int status;
	while (Reap(&pid, &status))
		Reaped(pid, status);
	now = Running();
	for (Check &check : checks) {
		if (!check.pid)
			continue;
		if (check.ended < 0 && check.deadline >= 0 && now >= check.deadline) {
			KillGroup(check.pid);
			check.timedOut = true;
			check.deadline = -1;
		}
		if (check.ended >= 0 && now >= check.drainUntil)
			for (int *fd : {&check.out, &check.err})
				if (*fd >= 0) {
					close(*fd);
					*fd = -1;
				}
	}
}

void Checks::Tend()
{
	Look(Running());
}

std::vector<Ended> Checks::Step(long long deadline)
{
	Look(deadline);
	std::vector<Ended> ended;
	for (Check &check : checks) {
		if (!Done(check))
			continue;
		long long ns = check.ended - check.started;
		if (!check.timedOut && timeoutNs && ns > timeoutNs)
			ns = timeoutNs;  // it ended in time, seen a little later
		bool whole = check.outIsExpected && expected && check.outSize == expected->size();
		ended.push_back({check.tag, check.waitStatus, check.timedOut, ns, whole, std::move(check.outText),
		                 std::move(check.errText), check.flagged});
		check.pid = 0;
	}
	return ended;
}

}  // namespace trials
