#include "place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files.h"

namespace trials {

namespace {

// Changed bytes this close together are written as one run: writing a
// page of bytes that did not change costs less than a system call more.
constexpr std::size_t runGap = 4096;

// The modification time the tool gives the file and the directory after
// it wrote them: no write of a check's leaves it so, however soon after,
// whatever the clock's tick.
constexpr timespec stamp = {1, 0};

bool SameTime(const timespec &a, const timespec &b)
{
	return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the file (or directory) is as the tool left it.
bool Unchanged(const struct stat &now, const struct stat &made)
{
	return now.st_ino == made.st_ino && now.st_size == made.st_size && now.st_nlink == made.st_nlink &&
	       SameTime(now.st_mtim, made.st_mtim) && SameTime(now.st_ctim, made.st_ctim);
}

// The runs of bytes where damaged differs from input (of one size),
// found a block at a time.
void Differences(const std::string &input, const std::string &damaged,
                 std::vector<std::pair<std::size_t, std::size_t>> *runs)
{
	runs->clear();
	const char *a = input.data(), *b = damaged.data();
	std::size_t size = input.size();
	for (std::size_t at = 0; at < size; at += runGap) {
		std::size_t to = size - at < runGap ? size : at + runGap;
		if (std::memcmp(a + at, b + at, to - at) == 0)
			continue;
		std::size_t from = at;
		while (a[from] == b[from])
			from++;
		while (a[to - 1] == b[to - 1])
			to--;
		if (!runs->empty() && from - runs->back().second < runGap)
			runs->back().second = to;
		else
			runs->push_back({from, to});
	}
}

int WriteAt(int fd, const std::string &data, std::size_t from, std::size_t to)
{
	while (from < to) {
		ssize_t n = pwrite(fd, data.data() + from, to - from, static_cast<off_t>(from));
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return n < 0 ? errno : EIO;
		from += static_cast<std::size_t>(n);
	}
	return 0;
}

}  // namespace

Place::Place(Place &&other) noexcept
    : dir(std::move(other.dir)), home(std::move(other.home)), named(other.named), fd(other.fd), path(std::move(other.path)), made(other.made),
      dirMade(other.dirMade), runs(std::move(other.runs)), resized(other.resized)
{
	other.fd = -1;
}

Place::~Place()
{
	if (fd >= 0)
		close(fd);
}

// Makes the directory and the file holding the input, as new.
int Place::Create(const std::string &input, const std::string &file)
{
	if (fd >= 0)
		close(fd);
	fd = -1;
	runs.clear();
	if (named)
		RemoveTree(home);  // and whatever a check left there
	for (const std::string &d : named ? std::vector<std::string>{dir, home} : std::vector<std::string>{dir})
		if (mkdir(d.c_str(), 0700) != 0 && errno != EEXIST)
			return errno;
	fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0)
		return errno;
	path = file;
	return WriteAll(fd, input);
}

// Marks the file, and named its directory, as the tool leaves them.
int Place::Stamp()
{
	timespec times[2] = {{0, UTIME_OMIT}, stamp};
	if (futimens(fd, times) != 0 || fstat(fd, &made) != 0)
		return errno;
	if (named && (utimensat(AT_FDCWD, home.c_str(), times, 0) != 0 || stat(home.c_str(), &dirMade) != 0))
		return errno;
	return 0;
}

int Place::Make(const std::string &input, const std::string &damaged, const std::string &name, std::string *file)
{
	if (named)
		*file = home + "/" + name + ".damaged";
	else
		*file = home + "/damaged";
	// A damage that changes the length (a drop, a cut) is written whole,
	// and so is the trial after it.
	bool shorter = damaged.size() != input.size();
	if (fd < 0 || shorter || resized)
		if (int error = Create(shorter ? damaged : input, *file))
			return error;
	resized = shorter;
	if (shorter)
		return Stamp();
	if (*file != path) {
		if (rename(path.c_str(), file->c_str()) != 0)
			return errno;
		path = *file;
	}
	// The last trial's bytes back, and this one's changed: damaged is the
	// input outside its own runs.
	for (const auto &[from, to] : runs)
		if (int error = WriteAt(fd, damaged, from, to))
			return error;
	Differences(input, damaged, &runs);
	for (const auto &[from, to] : runs)
		if (int error = WriteAt(fd, damaged, from, to))
			return error;
	return Stamp();
}

void Place::Look()
{
	struct stat now;
	bool same = fd >= 0 && fstat(fd, &now) == 0 && Unchanged(now, made);
	if (same && named)
		same = stat(home.c_str(), &now) == 0 && Unchanged(now, dirMade);
	if (!same && fd >= 0) {
		close(fd);
		fd = -1;  // made again, whole, for the next trial
	}
}

}  // namespace trials
