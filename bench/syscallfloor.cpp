// The system-call floor: the relay itself with nothing to inject (at rate 0
// the injector only moves the generator on), so the same reads, report
// lines and writes as the program.  No relay that reports every block with
// one write can do much better than this.
#include <unistd.h>

#include "messages.h"
#include "relay.h"

int main(int, char *argv[])
{
	using namespace noisyline;
	Diagnostics diagnostics = DiagnosticsOn(STDERR_FILENO, argv[0], &systemCalls);
	Streams streams = {STDIN_FILENO, STDOUT_FILENO, isatty(STDOUT_FILENO) != 0, &systemCalls,
	                   &diagnostics, false};
	RelayErrors errors = RelayBlocks(streams, 0.0f);
	return errors.readErrno || errors.writeErrno ? 1 : 0;
}
