#include "served.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "files.h"
#include "process.h"
#include "say.h"

namespace trials {

namespace {

// A check that closed its output without answering is given this long to
// end by itself, so that its trial is what it ended with.
constexpr long long closeGraceNs = 1000000000LL;

// The longest wait, as the spawned checks': a stop of the tool takes at
// most this from the checks' times.
constexpr long long tickNs = 100000000LL;

// The longest answer: a status has at most three digits.
constexpr std::size_t longestAnswer = 16;

// The answer line's status: 0 to 255 in decimal, or -1 for what is none.
int StatusOf(const std::string &line)
{
	if (line.empty() || line.size() > 3)
		return -1;
	int status = 0;
	for (char c : line) {
		if (c < '0' || c > '9')
			return -1;
		status = status * 10 + (c - '0');
	}
	return status <= 255 ? status : -1;
}

// Makes a pipe whose end for the tool (the write end when toCheck, else
// the read end) does not block; both close on exec.
bool MakePipe(int ends[2], bool toCheck)
{
	return pipe2(ends, O_CLOEXEC) == 0 && fcntl(ends[toCheck ? 1 : 0], F_SETFL, O_NONBLOCK) == 0;
}

}  // namespace

Served::Served(std::size_t size, const std::string &program, const std::vector<std::string> &argv,
               const std::string *expected, long long timeoutNs)
    : slots(size), program(program), argv(argv), expected(expected), timeoutNs(timeoutNs)
{
}

Served::~Served()
{
	End();
}

void Served::End()
{
	for (Slot &slot : slots)
		if (slot.in >= 0) {
			close(slot.in);  // the end of the requests: a check ends on it
			slot.in = -1;
		}
	long long until = Running() + closeGraceNs;
	auto running = [&] {
		for (const Slot &slot : slots)
			if (slot.pid && !slot.ended)
				return true;
		return false;
	};
	while (running() && Running() < until)
		Look(until);
	for (Slot &slot : slots)
		if (slot.pid && !slot.ended)
			KillGroup(slot.pid);
	while (running())
		Look(-1);
	for (Slot &slot : slots)
		Close(&slot);
}

bool Served::Free() const
{
	for (const Slot &slot : slots)
		if (!slot.busy)
			return true;
	return false;
}

void Served::Close(Slot *slot)
{
	for (int *fd : {&slot->in, &slot->out, &slot->err})
		if (*fd >= 0) {
			close(*fd);
			*fd = -1;
		}
	slot->pid = 0;
	slot->ended = false;
}

// Starts the slot's check on pipes of its own.
bool Served::Launch(Slot *slot, StartFailure *failure)
{
	int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
	if (!MakePipe(in, true) || !MakePipe(out, false) || !MakePipe(err, false)) {
		*failure = {"pipe", errno};
		for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
			if (fd >= 0)
				close(fd);
		return false;
	}
	Started started = trials::Start(program, argv, in[0], out[1], err[1]);
	close(in[0]);
	close(out[1]);
	close(err[1]);
	slot->in = in[1];
	slot->out = out[0];
	slot->err = err[0];
	if (started.pid < 0) {
		Close(slot);
		*failure = {started.call, started.error};
		return false;
	}
	slot->pid = started.pid;
	return true;
}

bool Served::Ask(std::size_t s, const Request &request, StartFailure *failure)
{
	Slot &slot = slots[s];
	if (slot.pid && slot.ended)
		Close(&slot);  // it ended between trials
	if (!slot.pid && !Launch(&slot, failure))
		return false;
	slot.busy = true;
	slot.tag = request.tag;
	slot.hold = request.hold;
	slot.outPath = request.outPath;
	slot.answer.clear();
	slot.errText.clear();
	slot.timedOut = slot.failed = slot.answered = slot.unsent = false;
	if (!slot.outPath.empty())
		unlink(slot.outPath.c_str());  // what an earlier trial's check wrote is not this one's
	slot.line = request.line;
	slot.resent = false;
	Send(&slot);
	return true;
}

// Sends the slot's request to its check, and starts its time.
void Served::Send(Slot *slot)
{
	slot->asked = Running();
	slot->deadline = timeoutNs ? slot->asked + timeoutNs : -1;
	ssize_t n;
	do
		n = write(slot->in, slot->line.data(), slot->line.size());
	while (n < 0 && errno == EINTR);
	if (n != static_cast<ssize_t>(slot->line.size())) {
		// Its input is closed, or full of requests it did not read.
		slot->unsent = n < 0 && errno == EPIPE;
		slot->failed = true;
		KillGroup(slot->pid);
	}
}

// The request of a check that ended with status 0 before it answered
// (it ended between trials, or its input was closed) goes once to the
// check started again.
bool Served::Resend(Slot *slot)
{
	if (slot->resent || slot->answered || slot->timedOut || !(slot->status == 0 || slot->unsent))
		return false;
	Close(slot);
	StartFailure failure;
	if (!Launch(slot, &failure))
		Fail("cannot start the check command again: " + ErrorText(failure.error));
	slot->resent = true;
	slot->failed = slot->unsent = false;
	slot->answer.clear();
	Send(slot);
	return true;
}

// Reads what the busy check answered: a line ends the trial, what is no
// status or a closed output gets the check ended.
void Served::ReadAnswer(Slot *slot)
{
	char buffer[256];
	ssize_t n;
	do
		n = read(slot->out, buffer, sizeof buffer);
	while (n < 0 && errno == EINTR);
	if (n < 0 && errno == EAGAIN)
		return;
	if (n <= 0) {
		close(slot->out);
		slot->out = -1;
		if (!slot->failed && !slot->answered) {
			slot->failed = true;  // it ends, or is ended, without an answer
			long long grace = Running() + closeGraceNs;
			if (slot->deadline < 0 || grace < slot->deadline)
				slot->deadline = grace;
		}
		return;
	}
	if (slot->answered || slot->failed)
		return;  // what follows an answer is not read as the next one
	slot->answer.append(buffer, static_cast<std::size_t>(n));
	std::size_t newline = slot->answer.find('\n');
	if (newline == std::string::npos && slot->answer.size() <= longestAnswer)
		return;
	int status = newline == std::string::npos ? -1 : StatusOf(slot->answer.substr(0, newline));
	if (status < 0) {
		slot->failed = true;
		KillGroup(slot->pid);
		return;
	}
	slot->answered = true;
	slot->status = status;
	slot->deadline = Running();  // the time of the answer
}

void Served::ReadErrors(Slot *slot)
{
	if (!Drain(slot->err, slot->busy && slot->hold ? &slot->errText : nullptr))
		slot->err = -1;
}

// A check has ended: while it had a request out, that trial ends as the
// check did.
void Served::Reaped(pid_t pid, int status)
{
	for (Slot &slot : slots)
		if (slot.pid == pid && !slot.ended) {
			slot.ended = true;
			EndSession(pid);
			if (slot.err >= 0)
				ReadErrors(&slot);
			if (slot.busy && !slot.answered) {
				slot.status = status;
				slot.deadline = Running();
			}
		}
}

// Reads what the checks wrote, reaps those that ended and kills those out
// of time; waits for one of these first, or until deadline.
void Served::Look(long long deadline)
{
	fds.clear();  // kept, not made again, from wait to wait
	owners.clear();
	long long now = Running();
	for (Slot &slot : slots) {
		if (!slot.pid)
			continue;
		if (slot.busy && (slot.answered || slot.ended))
			deadline = now;  // its trial is to be ended now
		for (bool out : {true, false})
			if (int fd = out ? (slot.busy ? slot.out : -1) : slot.err; fd >= 0) {
				fds.push_back({fd, POLLIN, 0});
				owners.push_back({&slot, out});
			}
		if (slot.busy && !slot.ended && slot.deadline >= 0 && (deadline < 0 || slot.deadline < deadline))
			deadline = slot.deadline;
	}
	if (deadline < 0 || deadline > now + tickNs)
		deadline = now + tickNs;
	Wait(fds.data(), fds.size(), Now() + (deadline - now));
	for (std::size_t f = 0; f < fds.size(); f++)
		if (fds[f].revents)
			owners[f].second ? ReadAnswer(owners[f].first) : ReadErrors(owners[f].first);
	pid_t pid;
	int status;
	while (Reap(&pid, &status))
		Reaped(pid, status);
	now = Running();
	for (Slot &slot : slots)
		if (slot.busy && !slot.answered && !slot.ended && slot.deadline >= 0 && now >= slot.deadline) {
			KillGroup(slot.pid);
			slot.timedOut = !slot.failed;
			slot.deadline = -1;
		}
}

// The trial of a check that answered or ended, as a spawned check's would
// be: an answer is its exit status; a check that failed to answer is
// killed, or what it ended with when it ended by itself with a signal or a
// status above 0.
Ended Served::Finish(Slot *slot)
{
	Ended ended = {slot->tag, 0, false, 0, false, "", std::move(slot->errText)};
	if (slot->answered)
		ended.waitStatus = slot->status << 8;
	else if (slot->timedOut)
		ended = {slot->tag, SIGKILL, true, 0, false, "", std::move(ended.err)};
	else
		ended.waitStatus = slot->status == 0 ? SIGKILL : slot->status;
	ended.ns = (slot->ended || slot->answered ? slot->deadline : Running()) - slot->asked;
	if (!slot->timedOut && timeoutNs && ended.ns > timeoutNs)
		ended.ns = timeoutNs;  // it ended in time, seen a little later
	if (!slot->outPath.empty() && (expected || slot->hold)) {
		std::string out;
		ReadFile(slot->outPath, &out);
		ended.outIsExpected = expected && out == *expected;
		if (slot->hold)
			ended.out.swap(out);
	}
	slot->busy = false;
	if (slot->ended)
		Close(slot);
	return ended;
}

std::vector<Ended> Served::Step(long long deadline)
{
	Look(deadline);
	std::vector<Ended> done;
	for (Slot &slot : slots)
		if (slot.busy && (slot.answered || (slot.ended && !Resend(&slot))))
			done.push_back(Finish(&slot));
	return done;
}

}  // namespace trials
