// The stdio floor: a relay of 1025-byte blocks through stdio with 64 KiB
// buffers, one fprintf report per block on unbuffered standard error, and
// nothing injected: what the program cost before it did its own input and
// output, less the injection.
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
