/* The floor of a process-per-trial design: starts a command on a file
 * TRIALS times, JOBS at a time, with posix_spawn, its standard input the
 * file and its output and errors /dev/null, and waits for each.  Nothing
 * else: no damage made, no outcome told, no log.  The command is found on
 * PATH once, as noisyline-trials finds it.
 *   spawnfloor TRIALS JOBS FILE COMMAND [ARG...] */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char *argv[])
{
	if (argc < 5) {
		fprintf(stderr, "usage: spawnfloor TRIALS JOBS FILE COMMAND [ARG...]\n");
		return 2;
	}
	long trials = atol(argv[1]), jobs = atol(argv[2]), started = 0, running = 0;
	static char program[4096];
	snprintf(program, sizeof program, "%s", argv[4]);
	if (!strchr(argv[4], '/')) {
		const char *path = getenv("PATH");
		for (const char *dir = path ? path : ""; *dir;) {
			size_t length = strcspn(dir, ":");
			snprintf(program, sizeof program, "%.*s/%s", (int)length, dir, argv[4]);
			if (access(program, X_OK) == 0)
				break;
			dir += length + (dir[length] == ':');
		}
	}
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, argv[3], O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
	while (started < trials || running > 0) {
		while (started < trials && running < jobs) {
			pid_t pid;
			if (posix_spawn(&pid, program, &actions, NULL, argv + 4, environ) != 0) {
				fprintf(stderr, "spawnfloor: cannot run %s\n", argv[4]);
				return 2;
			}
			started++;
			running++;
		}
		if (wait(NULL) > 0)
			running--;
	}
	return 0;
}
