// Runs commands in turn, run after run, and prints for each the median
// wall time and the median CPU time (user + system, its children included)
// of its runs.  A command holding '|' runs through /bin/sh, any other is
// split at blanks and run directly, so that starting a shell is not timed.
//   timeruns RUNS INPUT OUTPUT ERRORS NAME COMMAND [NAME COMMAND...]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

double Median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	return values[(values.size() - 1) / 2];
}

// Wall and CPU seconds of one run.
std::pair<double, double> RunOnce(const std::string &command, const char *input, const char *output,
                                  const char *errors)
{
	std::vector<std::string> words;
	if (command.find('|') != std::string::npos) {
		words = {"/bin/sh", "-c", command};
	} else {
		std::istringstream split(command);
		for (std::string word; split >> word;)
			words.push_back(word);
	}
	std::vector<char *> argv;
	for (std::string &word : words)
		argv.push_back(word.data());
	argv.push_back(nullptr);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
	posix_spawn_file_actions_addopen(&actions, 2, errors, O_WRONLY | O_CREAT | O_TRUNC, 0644);
	auto start = std::chrono::steady_clock::now();
	pid_t pid;
	if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
		std::fprintf(stderr, "timeruns: cannot run %s\n", command.c_str());
		std::exit(2);
	}
	int status;
	struct rusage usage;
	wait4(pid, &status, 0, &usage);
	auto end = std::chrono::steady_clock::now();
	posix_spawn_file_actions_destroy(&actions);
	double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
	             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
	return {std::chrono::duration<double>(end - start).count(), cpu};
}

}  // namespace

int main(int argc, char *argv[])
{
	if (argc < 7 || (argc - 5) % 2 != 0) {
		std::fprintf(stderr, "usage: timeruns RUNS INPUT OUTPUT ERRORS NAME COMMAND [NAME COMMAND...]\n");
		return 2;
	}
	int runs = std::atoi(argv[1]);
	std::vector<std::vector<double>> wall((argc - 5) / 2), cpu((argc - 5) / 2);
	for (int run = 0; run < runs; run++)
		for (std::size_t i = 0; i < wall.size(); i++) {
			auto [w, c] = RunOnce(argv[6 + 2 * i], argv[2], argv[3], argv[4]);
			wall[i].push_back(w);
			cpu[i].push_back(c);
		}
	for (std::size_t i = 0; i < wall.size(); i++)
		std::printf("%s %.6f %.6f\n", argv[5 + 2 * i], Median(wall[i]), Median(cpu[i]));
	return 0;
}
