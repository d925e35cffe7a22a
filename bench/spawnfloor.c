/* The floor of a process-per-trial design: starts a command on a file
 * TRIALS times, JOBS at a time, with posix_spawn, its standard input the
 * file and its output and errors /dev/null, and waits for each.  Nothing
 * else: no damage made, no outcome told, no log.
 *   spawnfloor TRIALS JOBS FILE COMMAND [ARG...] */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

extern char **environ;

int main(int argc, char *argv[])
{
	if (argc < 5) {
		fprintf(stderr, "usage: spawnfloor TRIALS JOBS FILE COMMAND [ARG...]\n");
		return 2;
	}
	long trials = atol(argv[1]), jobs = atol(argv[2]), started = 0, running = 0;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, argv[3], O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
	while (started < trials || running > 0) {
		while (started < trials && running < jobs) {
			pid_t pid;
			if (posix_spawnp(&pid, argv[4], &actions, NULL, argv + 4, environ) != 0) {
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
