// The I/O floor: noisyline's reads, report lines and writes, with the same
// buffers, but nothing injected.  No program that reports every block can
// be faster than this.
#include <unistd.h>

#include <cstdio>

static char inputBuffer[1 << 16];
static char outputBuffer[1 << 16];

int main(int, char *argv[])
{
	std::setvbuf(stdin, inputBuffer, _IOFBF, sizeof inputBuffer);
	if (!isatty(STDOUT_FILENO))
		std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
	unsigned char messageData[1025];
	int bytesRead;
	while ((bytesRead = static_cast<int>(std::fread(messageData, 1, sizeof messageData, stdin))) > 0) {
		std::fprintf(stderr, "%s: %d out of %d bits changed\n", argv[0], 0, bytesRead * 8);
		std::fwrite(messageData, 1, bytesRead, stdout);
	}
	return std::fclose(stdout) == 0 ? 0 : 1;
}
