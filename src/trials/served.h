// The checks of --serve: one per job slot, started once and kept.  For
// each trial it is sent one request line on its standard input (the
// damaged file's path, and with -e a tab and the path its output goes to)
// and answers one line on its standard output, the trial's status (0 to
// 255, as an exit status).  A check that ends, answers what is no status
// or does not answer in time ends its trial and is started again for the
// next.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "checks.h"

namespace trials {

// What a request is about: its tag (given back in Ended), the line, the
// file the check's output goes to (empty without -e), and whether what the
// check writes on its errors, and its output, is held.
struct Request {
	long tag;
	const std::string &line;
	const std::string &outPath;
	bool hold;
};

class Served : public CheckSet {
public:
	// size slots, each running program with argv when asked; expected: the
	// output that is right (null: none); timeoutNs: each answer's limit.
	Served(std::size_t size, const std::string &program, const std::vector<std::string> &argv,
	       const std::string *expected, long long timeoutNs);
	~Served() override;
	// Closes the checks' input, gives them a moment to end, then kills them.
	void End();
	bool Free() const override;
	// Sends the request to slot's check, started first when it does not
	// run; false (and *failure) when it cannot start.
	bool Ask(std::size_t slot, const Request &request, StartFailure *failure);
	std::vector<Ended> Step(long long deadline) override;

private:
	struct Slot {
		pid_t pid = 0;  // 0: not running
		int in = -1, out = -1, err = -1;
		bool busy = false;  // a request is out
		long tag = 0;
		bool hold = false;
		std::string outPath;
		std::string answer;  // what it wrote of its answer so far
		std::string errText;
		long long asked = 0, deadline = -1;
		bool timedOut = false;
		bool failed = false;  // it wrote what is no answer, or closed its output: it is killed
		bool answered = false;
		int status = 0;       // the answer, or once ended its wait status
		bool ended = false;
		std::string line;     // the request
		bool unsent = false;  // its input was closed when it was sent
		bool resent = false;  // it went to the check started again
	};
	std::vector<Slot> slots;
	const std::string &program;
	const std::vector<std::string> &argv;
	const std::string *expected;
	long long timeoutNs;
	std::vector<pollfd> fds;                      // what a wait waits on
	std::vector<std::pair<Slot *, bool>> owners;  // each one's slot, and whether it is its output

	bool Launch(Slot *slot, StartFailure *failure);
	void Close(Slot *slot);
	void Send(Slot *slot);
	bool Resend(Slot *slot);
	void ReadAnswer(Slot *slot);
	void ReadErrors(Slot *slot);
	void Reaped(pid_t pid, int status);
	void Look(long long deadline);
	Ended Finish(Slot *slot);
};

}  // namespace trials
