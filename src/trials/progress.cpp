#include "progress.h"

#include "say.h"
#include "text.h"

namespace trials {

std::string ProgressLine(ProgressState *state, const ProgressFigures &figures, long long seconds)
{
	if (!state->shown || seconds == state->shownAt)
		return "";
	if (!state->terminal && seconds - (state->shownAt < 0 ? 0 : state->shownAt) < fileProgressSeconds)
		return "";
	state->shownAt = seconds;
	long long finished = figures.finished, left = figures.total - figures.finished;
	long long timeLeft = finished ? (seconds * left * 2 + finished) / (2 * finished) : 0;
	if (!state->terminal)
		return Format("%s: trials %lld done, %lld left, %lld s, about %lld s left\n", programName, finished, left,
		              seconds, timeLeft);
	return Format("\r\033[K%s: %s %ld/%zu, trials %ld/%ld, %lld s, about %lld s left", programName, figures.rowKind,
	              figures.rowsDone, figures.rows, figures.finished, figures.total, seconds, timeLeft);
}

}  // namespace trials
