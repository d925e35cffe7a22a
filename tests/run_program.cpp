#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <thread>

namespace {

// The command that runs the program when it is built for another CPU, as
// words ("qemu-aarch64-static", "-L", ...); none for a native build.
constexpr std::initializer_list<const char *> emulator = {NOISYLINE_EMULATOR};

void Feed(int fd, const Options &options)
{
	std::size_t chunk = options.chunk ? options.chunk : options.input.size();
	for (std::size_t at = 0; at < options.input.size(); at += chunk) {
		std::size_t n = std::min(chunk, options.input.size() - at);
		for (std::size_t done = 0; done < n;) {
			ssize_t written = write(fd, options.input.data() + at + done, n - done);
			if (written < 0 && errno == EAGAIN) {
				struct pollfd ready = {fd, POLLOUT, 0};
				poll(&ready, 1, -1);
				continue;
			}
			if (written <= 0) {
				close(fd);
				return;  // the program stopped reading
			}
			done += written;
		}
		if (options.chunkDelayMs)
			std::this_thread::sleep_for(std::chrono::milliseconds(options.chunkDelayMs));
	}
	close(fd);
}

// Makes the pipe that stream asks for, if any: fds[programEnd] is the
// program's end.
void MakePipe(const Stream &stream, int fds[2], int programEnd)
{
	if (stream.kind != Stream::pipe)
		return;
	if (pipe2(fds, O_CLOEXEC) != 0)
		std::abort();
	if (stream.nonBlocking)
		fcntl(fds[programEnd], F_SETFL, fcntl(fds[programEnd], F_GETFL) | O_NONBLOCK);
}

// In the child: the stream as descriptor to.
void Redirect(const Stream &stream, int pipeEnd, int to)
{
	if (stream.kind == Stream::closed)
		close(to);
	else
		dup2(stream.kind == Stream::pipe ? pipeEnd : stream.fd, to);
}

}  // namespace

bool Emulated()
{
	return emulator.size() != 0;
}

const char *WhyNoStrace()
{
	if (Emulated())
		return "strace would trace the emulator, not the program";
	if (system("strace -V >/dev/null 2>&1") != 0)
		return "no strace here";
	return nullptr;
}

Stream Given(int fd)
{
	return {Stream::given, fd, false};
}

Stream Closed()
{
	return {Stream::closed, -1, false};
}

Stream NonBlockingPipe()
{
	return {Stream::pipe, -1, true};
}

Command CommandFor(const Options &options)
{
	std::vector<std::string> program = {NOISYLINE_BINARY};
	program.insert(program.end(), options.args.begin(), options.args.end());
	std::vector<std::string> argv;
	if (!options.wrapper.empty()) {
		argv = options.wrapper;
	} else if (!Emulated()) {
		program[0] = "noisyline";
		return {NOISYLINE_BINARY, options.emptyArgv ? std::vector<std::string>{} : program};
	} else if (options.emptyArgv) {
		return {};  // an emulator always hands the program an argv[0]
	} else {
		argv.assign(emulator.begin(), emulator.end());
		argv.insert(argv.end(), {"-0", "noisyline"});
	}
	if (!options.emptyArgv)
		argv.insert(argv.end(), program.begin(), program.end());
	return {argv[0], argv};
}

Child Spawn(const Options &options)
{
	for (const Stream *stream : {&options.in, &options.out, &options.err})
		if (stream->kind == Stream::given && stream->fd < 0) {
			ADD_FAILURE() << "a fixture descriptor failed to open";
			std::abort();
		}
	Command command = CommandFor(options);
	std::vector<char *> argv;
	for (std::string &word : command.argv)
		argv.push_back(word.data());
	argv.push_back(nullptr);

	signal(SIGPIPE, SIG_IGN);  // a program that quits early must not kill the feeder
	int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
	MakePipe(options.in, in, 0);
	MakePipe(options.out, out, 1);
	MakePipe(options.err, err, 1);

	pid_t pid = fork();
	if (pid == 0) {
		signal(SIGPIPE, options.ignoreSigpipe ? SIG_IGN : SIG_DFL);
		Redirect(options.in, in[0], 0);
		Redirect(options.out, out[1], 1);
		Redirect(options.err, err[1], 2);
		for (const std::string &setting : options.environment)
			putenv(const_cast<char *>(setting.c_str()));
		if (!options.wrapper.empty())
			setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // the leak checker cannot run traced
		if (!command.file.empty())
			execvp(command.file.c_str(), argv.data());
		_exit(127);
	}
	for (int fd : {in[0], out[1], err[1]})
		if (fd != -1)
			close(fd);
	std::vector<int> given;
	for (const Stream *stream : {&options.in, &options.out, &options.err})
		if (stream->kind == Stream::given && std::find(given.begin(), given.end(), stream->fd) == given.end())
			given.push_back(stream->fd);
	for (int fd : given)
		close(fd);
	return {pid, in[1], out[0], err[0]};
}

int Wait(pid_t pid)
{
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Result RunNoisyline(const Options &options)
{
	Result result = {};
	result.started = std::time(nullptr);
	// The program's standard input shares its offset with a copy kept here.
	int inCopy = options.in.kind == Stream::given ? fcntl(options.in.fd, F_DUPFD_CLOEXEC, 0) : -1;
	Child child = Spawn(options);

	std::thread feeder;
	if (child.in != -1)
		feeder = std::thread(Feed, child.in, std::cref(options));
	if (options.readerPauseMs)
		std::this_thread::sleep_for(std::chrono::milliseconds(options.readerPauseMs));

	struct pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
	std::string *sinks[2] = {&result.out, &result.err};
	int open = (child.out != -1) + (child.err != -1);
	while (open > 0) {
		poll(fds, 2, -1);
		for (int i = 0; i < 2; i++) {
			if (fds[i].fd < 0 || !fds[i].revents)
				continue;
			char buffer[65536];
			std::size_t want = sizeof buffer;
			if (i == 0 && options.keepStdout)
				want = options.keepStdout - result.out.size();
			ssize_t n = read(fds[i].fd, buffer, want);
			if (n > 0)
				sinks[i]->append(buffer, n);
			if (n <= 0 || (i == 0 && options.keepStdout && result.out.size() == options.keepStdout)) {
				close(fds[i].fd);
				fds[i].fd = -1;
				open--;
			}
		}
	}
	if (feeder.joinable())
		feeder.join();

	result.status = Wait(child.pid);
	result.ended = std::time(nullptr);
	if (inCopy != -1) {
		result.inOffset = lseek(inCopy, 0, SEEK_CUR);
		close(inCopy);
	}
	return result;
}

bool Traced(Options *options, const std::string &log, const std::vector<std::string> &straceOptions,
            const char *name)
{
	if (const char *why = WhyNoStrace()) {
		[why] { GTEST_SKIP() << why; }();
		return false;
	}
	options->wrapper = {"strace", "-o", log};
	options->wrapper.insert(options->wrapper.end(), straceOptions.begin(), straceOptions.end());
	if (name)
		options->wrapper.insert(options->wrapper.end(), {"bash", "-c", "exec -a \"$0\" \"$@\"", name});
	return true;
}

std::string RandomBytes(std::size_t n, unsigned seed)
{
	std::mt19937 engine(seed);
	std::string bytes(n, '\0');
	for (char &c : bytes)
		c = static_cast<char>(engine());
	return bytes;
}

int FileWith(const std::string &text)
{
	char name[] = "/tmp/noisyline-test-XXXXXX";
	int fd = mkstemp(name);
	unlink(name);
	if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
		std::abort();
	lseek(fd, 0, SEEK_SET);
	return fd;
}

std::string ReadFile(const std::string &path)
{
	std::ifstream file(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(file), {});
}

TempFile::TempFile(const std::string &text, const std::string &directory)
{
	std::string name = directory + "/noisyline-test-XXXXXX";
	int fd = mkstemp(name.data());
	if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
		ADD_FAILURE() << "cannot make a temporary file in " << directory;
		std::abort();
	}
	close(fd);
	path = name;
}

TempFile::~TempFile()
{
	unlink(path.c_str());
}

int TempFile::Open(int flags) const
{
	return open(path.c_str(), flags | O_CLOEXEC);
}

std::string TempFile::Contents() const
{
	return ReadFile(path);
}

Tmpfs::Tmpfs(const char *size)
{
	char name[] = "/tmp/noisyline-tmpfs-XXXXXX";
	if (geteuid() != 0 || !mkdtemp(name))
		return;
	path = name;
	mounted = system(("mount -t tmpfs -o size=" + std::string(size) + " tmpfs " + path).c_str()) == 0;
}

Tmpfs::~Tmpfs()
{
	if (mounted && system(("umount " + path).c_str()) != 0)
		ADD_FAILURE() << "cannot unmount " << path;
	if (!path.empty())
		rmdir(path.c_str());
}

LoopDevice::LoopDevice(const std::string &file)
{
	if (geteuid() != 0)
		return;
	FILE *losetup = popen(("losetup --find --show " + file + " 2>/dev/null").c_str(), "r");
	char line[256] = "";
	if (!losetup)
		return;
	bool named = fgets(line, sizeof line, losetup) != nullptr;
	if (pclose(losetup) == 0 && named && line[0] == '/')
		path.assign(line, std::strcspn(line, "\n"));
}

LoopDevice::~LoopDevice()
{
	if (!path.empty() && system(("losetup --detach " + path).c_str()) != 0)
		ADD_FAILURE() << "cannot detach " << path;
}

std::string ReadAtLeast(int fd, std::size_t size, int timeoutMs)
{
	std::string got;
	while (got.size() < size) {
		struct pollfd ready = {fd, POLLIN, 0};
		char buffer[4096];
		ssize_t n = poll(&ready, 1, timeoutMs) == 1 ? read(fd, buffer, sizeof buffer) : 0;
		if (n <= 0)
			break;
		got.append(buffer, n);
	}
	return got;
}

bool OpenTerminal(int *master, int *device, bool raw)
{
	*master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0)
		return false;
	*device = open(ptsname(*master), O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (*device < 0)
		return false;
	struct termios mode;
	tcgetattr(*device, &mode);
	if (raw)
		cfmakeraw(&mode);
	else
		mode.c_lflag &= ~ECHO;  // nobody reads the echo
	tcsetattr(*device, TCSANOW, &mode);
	return true;
}
