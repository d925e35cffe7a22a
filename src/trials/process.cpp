#include "process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <vector>

#include "say.h"

extern char **environ;

namespace trials {

namespace {

volatile std::sig_atomic_t stopSignal = 0;
sigset_t startMask;  // the mask the tool was started with, for its children
sigset_t waitMask;   // the mask while waiting: SIGCHLD let through
std::set<pid_t> children;
int stopPipe[2] = {-1, -1};  // a byte for each stop signal, so that no wait misses one

const int stopSignals[] = {SIGHUP, SIGINT, SIGTERM};
bool caught[3];  // which of them were not ignored at start, and are caught

void NoteStop(int signal)
{
	stopSignal = signal;
	int saved = errno;
	ssize_t ignored = write(stopPipe[1], "", 1);
	(void)ignored;  // full: a byte is there already
	errno = saved;
}

void NoteChild(int) {}

// SIGCONT comes in the waits only (it is held elsewhere), so that the time
// the tool was stopped is taken from the wait it ends.
volatile std::sig_atomic_t continued = 0;
long long stoppedNs = 0;  // the time the tool was stopped, so far
long long awakeAt = -1;   // when the last wait ended

volatile long long stopAt = -1;  // when SIGTSTP stopped the tool, if it did
struct sigaction contAtStart, tstpAtStart;  // for the checks
bool adopts = false;  // the tool is the reaper of what its children leave

void NoteContinue(int)
{
	continued = 1;
}

// SIGTSTP notes when the tool stops, and then stops it as it would have.
void NoteTerminalStop(int)
{
	int saved = errno;
	stopAt = Now();
	signal(SIGTSTP, SIG_DFL);
	sigset_t tstp;
	sigemptyset(&tstp);
	sigaddset(&tstp, SIGTSTP);
	sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
	raise(SIGTSTP);
	signal(SIGTSTP, NoteTerminalStop);
	errno = saved;
}

// Ends the run with a line naming the call that failed, when it did.
void Must(bool done, const char *call)
{
	if (!done)
		Fail(std::string("cannot set up the signals: ") + call + ": " + ErrorText(errno));
}

const char *SignalName(int signal)
{
	return signal == SIGHUP ? "SIGHUP" : signal == SIGINT ? "SIGINT" : "SIGTERM";
}

}  // namespace

void SetUpSignals()
{
	Must(signal(SIGPIPE, SIG_IGN) != SIG_ERR, "signal");
	sigset_t held;
	sigemptyset(&held);
	sigaddset(&held, SIGCHLD);
	sigaddset(&held, SIGCONT);
	Must(sigprocmask(SIG_BLOCK, &held, &startMask) == 0, "sigprocmask");
	waitMask = startMask;
	sigdelset(&waitMask, SIGCHLD);
	sigdelset(&waitMask, SIGCONT);
	Must(pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) == 0, "pipe");
	awakeAt = Now();
	// No SA_RESTART: a blocking call returns with EINTR, and the signal is
	// acted on.  A stop signal ignored at start (nohup) stays ignored, here
	// and in the checks.
	struct sigaction action = {};
	sigemptyset(&action.sa_mask);
	action.sa_handler = NoteChild;
	Must(sigaction(SIGCHLD, &action, nullptr) == 0, "sigaction");
	action.sa_handler = NoteContinue;
	Must(sigaction(SIGCONT, &action, &contAtStart) == 0, "sigaction");
	Must(sigaction(SIGTSTP, nullptr, &tstpAtStart) == 0, "sigaction");
	action.sa_handler = NoteTerminalStop;
	action.sa_flags = SA_RESTART;
	if (tstpAtStart.sa_handler != SIG_IGN)
		Must(sigaction(SIGTSTP, &action, nullptr) == 0, "sigaction");
	action.sa_flags = 0;
	for (int s = 0; s < 3; s++) {
		struct sigaction old = {};
		Must(sigaction(stopSignals[s], nullptr, &old) == 0, "sigaction");
		caught[s] = old.sa_handler != SIG_IGN;
		action.sa_handler = NoteStop;
		if (caught[s])
			Must(sigaction(stopSignals[s], &action, nullptr) == 0, "sigaction");
	}
	// What a check leaves behind when it ends comes to this process, not to
	// init, so that it can be found and ended (EndSession).  An emulator
	// may refuse it: then only the checks' groups are ended.
	adopts = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

bool Adopts()
{
	return adopts;
}

void StopIfAsked()
{
	if (int signal = stopSignal)
		Fail(std::string("stopped by ") + SignalName(signal), 128 + signal);
}

long long Now()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return now.tv_sec * 1000000000LL + now.tv_nsec;
}

long long Running()
{
	return Now() - stoppedNs;
}

namespace {

// Everything the child needs, made before it exists: after vfork it may
// only make system calls, the memory being the parent's.
struct ChildPlan {
	const char *path;
	char *const *argv;
	char *const *shArgv;  // sh path args..., for a file that is no executable
	char *const *envp;
	int in, out, err;
	int report;            // a pipe for why the program could not run, or -1
	volatile int error;    // or that, where the child shares the memory
	volatile int touched;  // the child has run in this memory
};

// Whether a vfork child shares the parent's memory, as it does on Linux:
// then it says why its program could not run in plan.error, and no pipe
// is needed.  Not under an emulator that makes vfork a fork.  Learnt from
// the first child, which reports on a pipe too.
int vforkShares = -1;

[[noreturn]] __attribute__((noinline)) void RunChild(ChildPlan *plan)
{
	plan->touched = 1;
	setsid();  // a session and group of its own, and no terminal to stop on
	struct sigaction defaults = {};
	defaults.sa_handler = SIG_DFL;
	sigaction(SIGPIPE, &defaults, nullptr);
	sigaction(SIGCHLD, &defaults, nullptr);
	sigaction(SIGCONT, &contAtStart, nullptr);
	sigaction(SIGTSTP, &tstpAtStart, nullptr);
	for (int s = 0; s < 3; s++)
		if (caught[s])
			sigaction(stopSignals[s], &defaults, nullptr);
	sigprocmask(SIG_SETMASK, &startMask, nullptr);
	if ((plan->in == 0 || dup2(plan->in, 0) == 0) && (plan->out == 1 || dup2(plan->out, 1) == 1) &&
	    (plan->err == 2 || dup2(plan->err, 2) == 2)) {
		execve(plan->path, plan->argv, plan->envp);
		if (errno == ENOEXEC)
			execve("/bin/sh", plan->shArgv, plan->envp);
	}
	int error = errno;
	plan->error = error;
	if (plan->report >= 0) {
		ssize_t ignored = write(plan->report, &error, sizeof error);
		(void)ignored;  // nothing to do about it here: the parent sees status 127
	}
	_exit(127);
}

// vfork and not posix_spawn: the child makes a session of its own
// (setsid, which posix_spawn has only as a GNU extension), puts back the
// dispositions of the signals the tool catches and the mask it was
// started with, runs /bin/sh on a file that is no executable format, as
// execvp does and posix_spawn no longer does, and says why its program
// could not run through the memory it shares with the tool.
__attribute__((noinline)) pid_t ForkChild(ChildPlan *plan)
{
	pid_t pid = vfork();
	if (pid == 0)
		RunChild(plan);
	return pid;
}

}  // namespace

Started Start(const std::string &program, const std::vector<std::string> &argv, int in, int out, int err,
              char *const *environment)
{
	std::vector<char *> words;
	for (const std::string &word : argv)
		words.push_back(const_cast<char *>(word.c_str()));
	words.push_back(nullptr);
	std::vector<char *> shWords = {const_cast<char *>("sh"), const_cast<char *>(program.c_str())};
	shWords.insert(shWords.end(), words.begin() + 1, words.end());

	// Unless the child shares this memory, it reports why it could not run
	// the program on a pipe that its exec closes.
	int report[2] = {-1, -1};
	if (vforkShares != 1 && pipe2(report, O_CLOEXEC) != 0)
		return {-1, errno, "pipe"};
	ChildPlan plan = {program.c_str(), words.data(), shWords.data(), environment ? environment : environ,
	                  in, out, err, report[1], 0, 0};
	sigset_t all, old;
	sigfillset(&all);
	sigprocmask(SIG_SETMASK, &all, &old);
	pid_t pid = ForkChild(&plan);
	int forkError = errno;
	sigprocmask(SIG_SETMASK, &old, nullptr);
	if (report[1] >= 0)
		close(report[1]);
	if (pid < 0) {
		if (report[0] >= 0)
			close(report[0]);
		return {-1, forkError, "fork"};
	}
	children.insert(pid);
	int error = 0;
	if (report[0] >= 0) {
		ssize_t got;
		do
			got = read(report[0], &error, sizeof error);
		while (got < 0 && errno == EINTR);
		close(report[0]);
		if (got != sizeof error)
			error = 0;
		if (vforkShares < 0)
			vforkShares = plan.touched;
	} else {
		error = plan.error;
	}
	if (error) {
		while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
			;
		children.erase(pid);
		return {-1, error, nullptr};
	}
	return {pid, 0, nullptr};
}

void Wait(pollfd *fds, nfds_t count, long long deadline)
{
	StopIfAsked();
	timespec left = {};
	if (deadline >= 0) {
		long long ns = deadline - Now();
		if (ns < 0)
			ns = 0;
		left = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
	}
	// SIGCHLD ends the wait with EINTR, a stop signal with a byte on its
	// pipe too, should it come just before the wait.
	std::vector<pollfd> all(fds, fds + count);
	all.push_back({stopPipe[0], POLLIN, 0});
	ppoll(all.data(), all.size(), deadline >= 0 ? &left : nullptr, &waitMask);
	long long now = Now();
	if (continued) {
		// Stopped since SIGTSTP came, or else since the last wait ended, at
		// the earliest: that is what is left out of Running().
		continued = 0;
		long long since = stopAt >= 0 ? stopAt : awakeAt;
		stopAt = -1;
		stoppedNs += now - since;
	}
	awakeAt = now;
	for (nfds_t f = 0; f < count; f++)
		fds[f].revents = all[f].revents;
	StopIfAsked();
}

bool Reap(pid_t *pid, int *waitStatus)
{
	siginfo_t info = {};
	if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
		return false;
	*pid = info.si_pid;
	// Not reaped yet, so its group cannot be another's.
	kill(-*pid, SIGKILL);
	while (waitpid(*pid, waitStatus, 0) < 0 && errno == EINTR)
		;
	children.erase(*pid);
	return true;
}

int WaitFor(pid_t pid)
{
	for (;;) {
		pid_t ended;
		int status;
		while (Reap(&ended, &status))
			if (ended == pid)
				return status;
		Wait(nullptr, 0, -1);
	}
}

void KillGroup(pid_t pid)
{
	kill(-pid, SIGKILL);
}

namespace {

// The text of a small file of /proc; empty when it cannot be read.  Plain
// reads: no stream, which would need memory and descriptors that may be
// short when the run ends on a failure.
std::string ReadProc(const char *path)
{
	std::string text;
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return text;
	char buffer[4096];
	for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;)
		if (n > 0)
			text.append(buffer, static_cast<std::size_t>(n));
		else if (errno != EINTR)
			break;
	close(fd);
	return text;
}

// The children of this process, those it adopted included: the list of
// its main thread in /proc, which starts them all and to which orphans
// come.  Empty without /proc.
std::vector<pid_t> Children()
{
	std::vector<pid_t> pids;
	std::string list = ReadProc(("/proc/self/task/" + std::to_string(getpid()) + "/children").c_str());
	for (const char *at = list.c_str(); *at;) {
		char *end;
		long pid = std::strtol(at, &end, 10);
		if (end == at)
			break;
		pids.push_back(static_cast<pid_t>(pid));
		at = end;
	}
	return pids;
}

// The session of a process, from /proc; -1 when it is gone.  Its fields
// after the name: state, parent, group, session.
pid_t SessionOf(pid_t pid)
{
	std::string stat = ReadProc(("/proc/" + std::to_string(pid) + "/stat").c_str());
	std::size_t name = stat.rfind(')');
	long session = -1;
	if (name == std::string::npos || std::sscanf(stat.c_str() + name + 1, " %*s %*d %*d %ld", &session) != 1)
		return -1;
	return static_cast<pid_t>(session);
}

// Kills an adopted child with its group and reaps it: what it started is
// then this process's, for the next look.  False for one that may not be
// killed (it runs as another user), which is not waited for.
bool EndAdoptedChild(pid_t pid)
{
	kill(-pid, SIGKILL);
	if (kill(pid, SIGKILL) != 0 && errno == EPERM)
		return false;
	while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
		;
	return true;
}

}  // namespace

void EndSession(pid_t session)
{
	// Every process of the session descends from its leader, which has
	// ended: each is an adopted child or below one of them.
	std::set<pid_t> kept;  // those that may not be killed
	for (bool found = true; found;) {
		found = false;
		for (pid_t pid : Children())
			if (!children.count(pid) && !kept.count(pid) && (session < 0 || SessionOf(pid) == session)) {
				if (!EndAdoptedChild(pid))
					kept.insert(pid);
				found = true;
			}
	}
}

void EndChildren()
{
	for (pid_t pid : children)
		kill(-pid, SIGKILL);
	for (pid_t pid : children)
		while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
			;
	children.clear();
	EndSession(-1);
}

bool Drain(int fd, std::string *data)
{
	char buffer[65536];
	for (;;) {
		ssize_t n = read(fd, buffer, sizeof buffer);
		if (n > 0) {
			if (data)
				data->append(buffer, static_cast<std::size_t>(n));
			continue;
		}
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && errno == EAGAIN)
			return true;
		close(fd);
		return false;
	}
}

Captured Capture(const std::string &program, const std::vector<std::string> &argv, char *const *environment)
{
	int out[2], err[2];
	int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	if (null < 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
		Fail("cannot run " + Printable(argv[0]) + ": " + ErrorText(errno));
	fcntl(out[0], F_SETFL, O_NONBLOCK);
	fcntl(err[0], F_SETFL, O_NONBLOCK);
	Started started = Start(program, argv, null, out[1], err[1], environment);
	close(null);
	close(out[1]);
	close(err[1]);
	if (started.pid < 0)
		Fail((started.call ? std::string(started.call) + ": " : "cannot run " + Printable(argv[0]) + " '" + Printable(program) + "': ") +
		     ErrorText(started.error));
	Captured captured = {0, "", ""};
	pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
	while (fds[0].fd >= 0 || fds[1].fd >= 0) {
		Wait(fds, 2, -1);
		for (int i = 0; i < 2; i++)
			if (fds[i].fd >= 0 && fds[i].revents && !Drain(fds[i].fd, i ? &captured.err : &captured.out))
				fds[i].fd = -1;
	}
	captured.waitStatus = WaitFor(started.pid);
	return captured;
}

std::string DescribeStatus(int waitStatus)
{
	if (WIFSIGNALED(waitStatus))
		return "killed by signal " + std::to_string(WTERMSIG(waitStatus));
	return "exit status " + std::to_string(WEXITSTATUS(waitStatus));
}

std::string FindProgram(const std::string &name)
{
	const char *path = std::getenv("PATH");
	std::string dirs = path ? path : "";
	std::size_t start = 0;
	for (;;) {
		std::size_t colon = dirs.find(':', start);
		std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
		std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
		struct stat info;
		if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
			return candidate;
		if (colon == std::string::npos)
			return "";
		start = colon + 1;
	}
}

long Cores()
{
	cpu_set_t set;
	if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
		return CPU_COUNT(&set);
	long online = sysconf(_SC_NPROCESSORS_ONLN);
	return online > 0 ? online : 1;
}

}  // namespace trials
