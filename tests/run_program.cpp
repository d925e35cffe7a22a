/*
 * Runs the program under test with chosen arguments, environment and standard streams, and
 * collects its output, exit status and timing. RunNoisyline drives a whole run: Spawn makes the
 * pipes and starts the command that CommandFor builds, a thread feeds the input while the caller
 * drains both outputs, and Wait turns the end into one number. Tests that need finer control call
 * Spawn and Wait themselves and own the pipe ends they get back. The rest prepares what a run is
 * given: strace wrappers, temporary files, small file systems, loop devices and terminals.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

// Takes over fd and closes it on both ways out; that close is what gives the program its end of
// file.
void Feed(int fd, const Options &options)
{
	// A chunk of 0 means all the input at once. With 10000 bytes and a chunk of 4096 the rounds
	// write 4096, 4096 and 1808. Empty input makes the step 0 too, but then the loop never starts.
	std::size_t chunk = options.chunk ? options.chunk : options.input.size();
	for (std::size_t at = 0; at < options.input.size(); at += chunk) {
		std::size_t n = std::min(chunk, options.input.size() - at);
		for (std::size_t done = 0; done < n;) {
			ssize_t written = write(fd, options.input.data() + at + done, n - done);
			// A full non-blocking pipe is no failure: wait for room, then retry from the same
			// byte.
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
	// The pair stays at the caller's -1, which Spawn takes to mean there is nothing to close or
	// hand back.
	if (stream.kind != Stream::pipe)
		return;
	// Close-on-exec keeps the originals out of the program; only the copies made by Redirect
	// survive. Otherwise the program would hold the write end of its own input and never see it
	// end.
	if (pipe2(fds, O_CLOEXEC) != 0)
		std::abort();
	// The flag belongs to the open pipe end, so the program's duplicate has it too, while the end
	// kept here still blocks.
	if (stream.nonBlocking)
		fcntl(fds[programEnd], F_SETFL, fcntl(fds[programEnd], F_GETFL) | O_NONBLOCK);
}

// Has the program take the stream as descriptor to, in the order given.
void Redirect(posix_spawn_file_actions_t *actions, const Stream &stream, int pipeEnd, int to)
{
	if (stream.kind == Stream::closed)
		posix_spawn_file_actions_addclose(actions, to);
	else
		posix_spawn_file_actions_adddup2(actions, stream.kind == Stream::pipe ? pipeEnd : stream.fd, to);
}

// The program's environment: this process's, with the settings given
// (NAME=value) in place of those of the same names.
std::vector<std::string> EnvironmentFor(const Options &options)
{
	std::vector<std::string> settings = options.environment;
	// Added last, so it also replaces an ASAN_OPTIONS among the caller's settings.
	if (!options.wrapper.empty())
		settings.push_back("ASAN_OPTIONS=detect_leaks=0");  // the leak checker cannot run traced
	std::vector<std::string> environment;
	for (char **entry = environ; *entry; entry++)
		environment.push_back(*entry);
	for (const std::string &setting : settings) {
		// The name keeps its "=", so PATH=/x replaces PATH=/bin but not PATHS=1. Each setting must
		// contain one: an empty name would match every entry.
		std::string name = setting.substr(0, setting.find('=') + 1);
		std::erase_if(environment, [&](const std::string &entry) { return entry.starts_with(name); });
		environment.push_back(setting);
	}
	return environment;
}

// Pointers to the words, ended by a null one, as exec takes them.
std::vector<char *> Pointers(std::vector<std::string> &words)
{
	// The pointers lead into the words themselves, so these must outlive the result and stay
	// unchanged until the spawn is done.
	std::vector<char *> pointers;
	for (std::string &word : words)
		pointers.push_back(word.data());
	pointers.push_back(nullptr);
	return pointers;
}

// Starts command with the streams and environment that options ask for;
// -1 where it cannot be started.  posix_spawn rather than fork: it runs
// none of the C library's fork handlers, in which a forked emulated test
// program hangs where the emulator has mixed two builds of that library.
pid_t Start(Command &command, const Options &options, const int in[2], const int out[2], const int err[2])
{
	// CommandFor's answer for a command that cannot be formed; Wait turns the -1 into 127.
	if (command.file.empty())
		return -1;
	std::vector<char *> argv = Pointers(command.argv);
	std::vector<std::string> environment = EnvironmentFor(options);
	std::vector<char *> envp = Pointers(environment);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	Redirect(&actions, options.in, in[0], 0);
	Redirect(&actions, options.out, out[1], 1);
	Redirect(&actions, options.err, err[1], 2);
	// SIGPIPE is ignored here, and so stays in the program unless reset.
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	if (!options.ignoreSigpipe) {
		sigset_t reset;
		sigemptyset(&reset);
		sigaddset(&reset, SIGPIPE);
		posix_spawnattr_setsigdefault(&attributes, &reset);
		// The signal set above has no effect without this flag.
		posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
	}
	pid_t pid = -1;
	// The file and argv[0] are passed separately, so the program can run under a name other than
	// its path. Bare names such as strace are looked up in PATH.
	if (posix_spawnp(&pid, command.file.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0)
		pid = -1;
	posix_spawnattr_destroy(&attributes);
	posix_spawn_file_actions_destroy(&actions);
	return pid;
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

// Spawn closes fd in this process, so a caller who still needs the file must keep a duplicate.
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

// A wrapper comes first, then a native run, then the emulator. A wrapper or emulator needs the
// program's real path among its words, whereas a native run carries the path in the file and shows
// "noisyline" as argv[0].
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
	signal(SIGPIPE, SIG_IGN);  // a program that quits early must not kill the feeder
	int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
	MakePipe(options.in, in, 0);
	MakePipe(options.out, out, 1);
	MakePipe(options.err, err, 1);

	pid_t pid = Start(command, options, in, out, err);
	// With a copy of the program's ends left open here, reading its output would never reach the
	// end, and the feeder would not notice that the program stopped reading.
	for (int fd : {in[0], out[1], err[1]})
		if (fd != -1)
			close(fd);
	std::vector<int> given;
	// One descriptor may serve two streams, as when output and error go to the same file; it must
	// be closed only once.
	for (const Stream *stream : {&options.in, &options.out, &options.err})
		if (stream->kind == Stream::given && std::find(given.begin(), given.end(), stream->fd) == given.end())
			given.push_back(stream->fd);
	for (int fd : given)
		close(fd);
	return {pid, in[1], out[0], err[0]};
}

int Wait(pid_t pid)
{
	if (pid < 0)
		return 127;  // not started, as a shell says of a program it cannot run
	int status = 0;
	waitpid(pid, &status, 0);
	// A program killed by a signal gives 128 plus its number, so SIGKILL, 9, gives 137.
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
	// Feeding needs its own thread: pipes hold a limited amount, and a program blocked on a full
	// output would stop reading while this side was still writing.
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
			// Closing standard output once keepStdout bytes are in makes the program's later
			// writes there fail, while standard error is still read to its end. The -1 makes poll
			// skip the entry.
			if (n <= 0 || (i == 0 && options.keepStdout && result.out.size() == options.keepStdout)) {
				close(fds[i].fd);
				fds[i].fd = -1;
				open--;
			}
		}
	}
	// The thread holds a reference to options, so it must finish before this returns.
	if (feeder.joinable())
		feeder.join();

	result.status = Wait(child.pid);
	result.ended = std::time(nullptr);
	if (inCopy != -1) {
		// The copy shares its offset with the program's descriptor, so this shows where the
		// program left the file. It has to be made before Spawn, which closes the original.
		result.inOffset = lseek(inCopy, 0, SEEK_CUR);
		close(inCopy);
	}
	return result;
}

bool Traced(Options *options, const std::string &log, const std::vector<std::string> &straceOptions,
            const char *name)
{
	if (const char *why = WhyNoStrace()) {
		// GTEST_SKIP returns without a value, which a bool function cannot do, so the lambda takes
		// that return. The caller must itself leave the test on false.
		[why] { GTEST_SKIP() << why; }();
		return false;
	}
	options->wrapper = {"strace", "-o", log};
	options->wrapper.insert(options->wrapper.end(), straceOptions.begin(), straceOptions.end());
	// CommandFor appends the program's path and arguments after name, so bash sees name as $0 and
	// the rest as "$@", and exec runs the program with name as its argv[0].
	if (name)
		options->wrapper.insert(options->wrapper.end(), {"bash", "-c", "exec -a \"$0\" \"$@\"", name});
	return true;
}

std::string RandomBytes(std::size_t n, unsigned seed)
{
	// The standard fixes this engine's sequence, so a seed gives the same bytes on every platform.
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
	// The file has no name from here on and vanishes when its last descriptor is closed.
	unlink(name);
	if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
		std::abort();
	// Writing left the offset at the end; a reader must start at the first byte.
	lseek(fd, 0, SEEK_SET);
	return fd;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string &path)
{
	std::ifstream file(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(file), {});
}

TempFile::TempFile(const std::string &text, const std::string &directory)
{
	std::string name = directory + "/noisyline-test-XXXXXX";
	// Replaces the X's in name itself, which then becomes path.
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

// Every call opens the file anew with an offset of its own. A failure gives -1, which Spawn
// catches when it is handed on as a stream.
int TempFile::Open(int flags) const
{
	return open(path.c_str(), flags | O_CLOEXEC);
}

std::string TempFile::Contents() const
{
	return ReadFile(path);
}

// Mounting takes root. Otherwise mounted stays false, which a test must check before using path.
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
	// The unmount has to come first, since a directory in use as a mount point cannot be removed.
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
	// path stays empty unless losetup succeeded and printed a device; "/dev/loop0" is kept without
	// its line end.
	if (pclose(losetup) == 0 && named && line[0] == '/')
		path.assign(line, std::strcspn(line, "\n"));
}

LoopDevice::~LoopDevice()
{
	if (!path.empty() && system(("losetup --detach " + path).c_str()) != 0)
		ADD_FAILURE() << "cannot detach " << path;
}

// The timeout applies to each wait, not to the whole. The result may exceed size, since reads take
// whatever is there, or fall short after a timeout, an error or the end.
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
	// The device can be opened only after it has been granted and unlocked.
	if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0)
		return false;
	*device = open(ptsname(*master), O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (*device < 0)
		return false;
	struct termios mode;
	// Starting from the present settings leaves line editing and the rest as they were when only
	// the echo is turned off.
	tcgetattr(*device, &mode);
	if (raw)
		cfmakeraw(&mode);
	else
		mode.c_lflag &= ~ECHO;  // nobody reads the echo
	tcsetattr(*device, TCSANOW, &mode);
	return true;
}
