// The checks that run at a time: each started on its damaged file in a
// session of its own, its output read as it comes, its time limited, and
// its group and session ended with it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace trials {

// A check that has ended, and whose output is closed.
struct Ended {
	long tag;              // as Start was given it
	int waitStatus;
	bool timedOut;
	long long ns;          // its own time: never above the limit unless timed out
	bool outIsExpected;    // its output is the expected one, whole
	std::string out, err;  // what it wrote, when held
	bool flagged = false;  // a line of its output or errors matched the pattern
};

// What the trials are stepped through: room for another check, and the
// checks that ended, waiting for one until deadline (Running() ns,
// negative: none) when none has.
class CheckSet {
public:
	virtual ~CheckSet() = default;
	virtual bool Free() const = 0;
	virtual std::vector<Ended> Step(long long deadline) = 0;
};

// How a check is started: in is its standard input (closed by Start); its
// output is read when readOut, its errors when readErr (else they go to
// /dev/null); what it wrote is held for Ended when hold.
struct CheckStart {
	long tag;
	const std::string &program;
	const std::vector<std::string> &argv;
	int in;
	bool readOut, readErr, hold;
};

// Why a check did not start: the call that failed ("pipe", "fork"), or
// null when its program could not be run; and the errno.
struct StartFailure {
	const char *call;
	int error;
};

class Checks : public CheckSet {
public:
	// At most size at a time; expected: the output that is right (null:
	// none); timeoutNs: each one's limit (0: none); pattern: what a line of
	// a check's output or errors is searched for (empty: nothing), as it
	// comes, so that nothing but the line being written is held for it.
	Checks(std::size_t size, const std::string *expected, long long timeoutNs, const std::string &pattern = "");
	~Checks() override;
	bool Free() const override;
	// Starts a check; false (and *failure) when it cannot.
	bool Start(const CheckStart &start, StartFailure *failure);
	// Reads what the checks wrote, reaps those that ended and kills those
	// out of time, without waiting.
	void Tend();
	std::vector<Ended> Step(long long deadline) override;

private:
	struct Check {
		long tag = 0;
		pid_t pid = 0;  // 0: free
		int out = -1, err = -1;
		bool hold = false;
		std::string outText, errText;
		std::size_t outSize = 0;
		bool outIsExpected = true;  // so far
		std::string partial[2];     // the output's and the errors' line being written
		bool flagged = false;
		long long started = 0, ended = -1, deadline = -1, drainUntil = -1;
		bool timedOut = false;
		int waitStatus = 0;
	};
	std::vector<Check> checks;
	const std::string *expected;
	long long timeoutNs;
	std::string pattern;
	int null = -1;

	static bool Done(const Check &check)
	{
		return check.pid && check.ended >= 0 && check.out < 0 && check.err < 0;
	}
	void Read(Check *check, bool out);
	void Search(Check *check, bool out, const std::string &chunk, bool atEnd);
	void Reaped(pid_t pid, int status);
	void Look(long long deadline);
};

}  // namespace trials
