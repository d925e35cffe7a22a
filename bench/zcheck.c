/* The zlib check of bench/serve.sh: uncompress the file named by the
 * argument (or standard input) into memory, status 0 when it is a whole
 * zlib stream.  With --serve, the same for each path read on standard
 * input, the status answered on a line of standard output. */
#include <stdio.h>
#include <string.h>
#include <zlib.h>

static unsigned char in[1 << 20], out[1 << 22];

static int Check(FILE *file)
{
	size_t n = file ? fread(in, 1, sizeof in, file) : 0;
	uLongf size = sizeof out;
	return !file || uncompress(out, &size, in, n) != Z_OK;
}

int main(int argc, char **argv)
{
	char path[4096];
	if (argc < 2 || strcmp(argv[1], "--serve") != 0)
		return Check(argc > 1 ? fopen(argv[1], "rb") : stdin);
	while (fgets(path, sizeof path, stdin)) {
		path[strcspn(path, "\t\n")] = 0;
		FILE *file = fopen(path, "rb");
		printf("%d\n", Check(file));
		fflush(stdout);
		if (file)
			fclose(file);
	}
	return 0;
}
