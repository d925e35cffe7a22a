// The progress line of a run on standard error: on a terminal, rewritten
// in place every second; to a file or a pipe (nohup, a batch job), a line
// of its own at most once a minute; with -q, none.
#pragma once

#include <cstddef>
#include <string>

namespace trials {

// Where the line goes, and when it was last shown (seconds since the start).
struct ProgressState {
	bool shown = true;      // false with -q
	bool terminal = false;  // standard error is a terminal
	long long shownAt = -1;
};

// What the line says: the rows done of all, the trials finished of all.
struct ProgressFigures {
	const char *rowKind;  // "rates" or "counts"
	long rowsDone;
	std::size_t rows;
	long finished;
	long total;
};

// Seconds between two lines to a file or a pipe.
constexpr long long fileProgressSeconds = 60;

// The line due at seconds since the start, or "" when none is; marks it
// shown.  The time left is the time so far scaled by the trials left.
std::string ProgressLine(ProgressState *state, const ProgressFigures &figures, long long seconds);

}  // namespace trials
