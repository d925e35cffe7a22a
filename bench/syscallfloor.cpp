// The system-call floor: the relay itself with nothing to inject (at rate 0
// the injector only moves the generator on), so the same reads, report
// lines and writes as the program.  With the argument "lines" every report
// goes out in a write of its own, as it did before the reports of a lap were
// gathered: the floor of a relay that writes one line per call.
#include <unistd.h>

#include <cstring>

#include "messages.h"
#include "relay.h"

int main(int argc, char *argv[])
{
	using namespace noisyline;
	Diagnostics diagnostics = DiagnosticsOn(STDERR_FILENO, argv[0], &systemCalls);
	if (argc > 1 && std::strcmp(argv[1], "lines") == 0)
		diagnostics.gathers = false;
	Streams streams = {STDIN_FILENO, STDOUT_FILENO, isatty(STDOUT_FILENO) != 0, &systemCalls,
	                   &diagnostics, false};
	RelayErrors errors = RelayBlocks(streams, 0.0f);
	return errors.readErrno || errors.writeErrno ? 1 : 0;
}
