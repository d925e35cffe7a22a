// The processes the tool starts: each in a session and group of its own, with
// the signals as a program expects them, and ended with its whole group.
// And the signals that stop the tool itself.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace trials {

// SIGPIPE ignored (a closed standard output is a write error), SIGCHLD
// and SIGCONT held but for the waits, and SIGINT, SIGTERM and SIGHUP
// noted, to be acted on at the next StopIfAsked.  A call that fails ends
// the run.  And the tool made the reaper of what its children leave
// behind, where the system lets it.
void SetUpSignals();

// Whether it is that reaper (not under an emulator that refuses it).
bool Adopts();

// Ends everything with "stopped by SIGx" and 128 + x, if one of those came.
void StopIfAsked();

// Nanoseconds on the monotonic clock.
long long Now();

// Now(), less the time the tool was stopped (SIGSTOP, SIGTSTP) before the
// last wait ended: a clock that stands still while the tool does.  A stop
// is taken to begin when the wait before it ended, so that it may count
// the tool's work just before it, a wait's length at most.
long long Running();

struct Started {
	pid_t pid;         // -1 when it did not start
	int error;         // why not
	const char *call;  // "pipe" or "fork" when no process could be made, else null
};

// Starts program (a path) with argv, its standard streams on in, out and
// err, in a session and group of its own, with environment (null: this one).
// A file that is no executable format is run by /bin/sh, as execvp does.
Started Start(const std::string &program, const std::vector<std::string> &argv, int in, int out, int err,
              char *const *environment = nullptr);

// Waits until one of fds is ready, a child has ended, a stop signal came
// or the deadline (Now() ns; negative: none) has passed.
void Wait(pollfd *fds, nfds_t count, long long deadline);

// Reaps a child that has ended, after killing what is left of its group,
// so that nothing it started lives on.  False when none has ended.
bool Reap(pid_t *pid, int *waitStatus);

// Waits for the child to end; returns its wait status.
int WaitFor(pid_t pid);

// Kills a running child's whole group.
void KillGroup(pid_t pid);

// Kills every process left in the session of a check that has ended and
// been reaped (session -1: everything adopted), found among the children
// that the tool adopted, and reaps them.
void EndSession(pid_t session);

// Kills every child's group and reaps them all, and then everything
// adopted.
void EndChildren();

// Runs program to its end with no input, its output and errors read into
// memory.  Refuses (status 2) when it cannot start.
struct Captured {
	int waitStatus;
	std::string out;
	std::string err;
};
Captured Capture(const std::string &program, const std::vector<std::string> &argv,
                 char *const *environment = nullptr);

// Reads what the non-blocking fd holds into *data (null: thrown away).
// False once it is at its end (or failed), and then closes it.
bool Drain(int fd, std::string *data);

// "exit status N" or "killed by signal N".
std::string DescribeStatus(int waitStatus);

// The program found on PATH, or empty.
std::string FindProgram(const std::string &name);

// The processors this process may run on: the default of -j.
long Cores();

}  // namespace trials
