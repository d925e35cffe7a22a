/*
 * Reads, writes and replaces files through POSIX descriptors, with read and write errors passed
 * back as errno values. A replacement goes from BeginReplacement, through writes to its fd, to
 * FinishReplacement, which renames the temporary over the target; AbandonReplacement undoes what
 * the struct still records. The path functions settle where a link leads, so that the temporary
 * lies in the target's own directory and the rename stays within it.
 */
#include "files.h"

#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "process.h"

namespace trials {

int WriteAll(int fd, const char *data, std::size_t size)
{
	while (size > 0) {
		ssize_t n = write(fd, data, size);
		if (n < 0 && errno == EINTR) {
			StopIfAsked();
			continue;
		}
		if (n < 0 && errno == EAGAIN) {  // a non-blocking descriptor: wait until it takes more
			pollfd ready = {fd, POLLOUT, 0};
			Wait(&ready, 1, -1);
			continue;
		}
		if (n < 0)
			return errno;
		if (n == 0)
			return EIO;
		// A write may take only part of the data; the next one goes on from there.
		data += n;
		size -= static_cast<std::size_t>(n);
	}
	return 0;
}

int ReadAll(int fd, std::string *data)
{
	data->clear();
	char buffer[65536];
	for (off_t at = 0;;) {
		// pread leaves the descriptor's own offset alone, so reading does not disturb a later
		// write through it.
		ssize_t n = pread(fd, buffer, sizeof buffer, at);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return errno;
		if (n == 0)
			return 0;
		data->append(buffer, static_cast<std::size_t>(n));
		at += n;
	}
}

int ReadFile(const std::string &path, std::string *data)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return errno;
	int error = ReadAll(fd, data);
	close(fd);
	return error;
}

int MakeFile(const std::string &path, const std::string &data, bool executable)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, executable ? 0755 : 0644);
	if (fd < 0)
		return errno;
	int error = WriteAll(fd, data);
	if (close(fd) != 0 && !error && errno != EINTR)
		error = errno;
	return error;
}

std::string Basename(const std::string &path)
{
	std::string trimmed = path;
	while (trimmed.size() > 1 && trimmed.back() == '/')
		trimmed.pop_back();
	std::size_t slash = trimmed.rfind('/');
	return slash == std::string::npos || trimmed == "/" ? trimmed : trimmed.substr(slash + 1);
}

std::string Dirname(const std::string &path)
{
	std::string trimmed = path;
	while (trimmed.size() > 1 && trimmed.back() == '/')
		trimmed.pop_back();
	std::size_t slash = trimmed.rfind('/');
	if (slash == std::string::npos)
		return ".";
	// Doubled slashes go too: a//b gives a, not a/.
	while (slash > 0 && trimmed[slash - 1] == '/')
		slash--;
	return slash == 0 ? "/" : trimmed.substr(0, slash);
}

std::string AbsolutePath(const std::string &given)
{
	std::string path = given;
	for (int links = 0; links < 40; links++) {
		char resolved[PATH_MAX];
		if (realpath(path.c_str(), resolved))
			return resolved;
		struct stat info;
		// realpath fails on a link to a file not yet made, so such links are followed by hand, one
		// a round; the bound of 40 ends a loop. A relative target counts from the link's
		// directory: /d/l leading to x becomes /d/x.
		if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
			char target[PATH_MAX];
			ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
			if (n < 0)
				break;
			target[n] = '\0';
			path = target[0] == '/' ? std::string(target) : Dirname(path) + "/" + target;
			continue;
		}
		if (!realpath(Dirname(path).c_str(), resolved))
			break;
		std::string dir = resolved;
		return (dir == "/" ? "" : dir) + "/" + Basename(path);
	}
	return given;
}

std::string Identity(const std::string &path)
{
	struct stat info;
	if (stat(path.c_str(), &info) == 0)
		return "file " + std::to_string(info.st_dev) + " " + std::to_string(info.st_ino);
	return "path " + AbsolutePath(path);
}

int BeginReplacement(const std::string &path, Replacement *replacement)
{
	std::string target = AbsolutePath(path);
	struct stat info;
	bool exists = stat(target.c_str(), &info) == 0;
	if (exists && !S_ISREG(info.st_mode)) {  // a directory fails here, with EISDIR
		int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
		if (fd < 0)
			return errno;
		*replacement = {target, "", fd};
		return 0;
	}
	std::string temporary = Dirname(target) + "/." + Basename(target) + ".XXXXXX";
	int fd = mkostemp(temporary.data(), O_CLOEXEC);
	if (fd < 0)
		return errno;
	// The mask can be read only by setting it, hence the second call to restore it.
	mode_t mask = umask(0);
	umask(mask);
	// mkostemp makes the file 0600, and fchmod ignores the mask, so it is applied here: 0666 under
	// 022 gives 0644.
	fchmod(fd, exists ? info.st_mode & 07777 : 0666 & ~mask);
	*replacement = {target, temporary, fd};
	return 0;
}

int FinishReplacement(Replacement *replacement)
{
	int fd = replacement->fd;
	// Forgotten before the close, so that AbandonReplacement after a failure does not close it
	// twice; temporary stays set until the rename succeeds, so that it can still be unlinked.
	replacement->fd = -1;
	bool replacing = !replacement->temporary.empty();
	// The data is synced before the rename, lest a crash leave the target's name on incomplete
	// contents. EINVAL means that the descriptor does not support syncing.
	if (replacing && fsync(fd) != 0 && errno != EINVAL) {
		int error = errno;
		close(fd);
		return error;
	}
	if (close(fd) != 0 && errno != EINTR)
		return errno;
	if (replacing && rename(replacement->temporary.c_str(), replacement->target.c_str()) != 0)
		return errno;
	replacement->temporary.clear();
	return 0;
}

void AbandonReplacement(Replacement *replacement)
{
	// After a successful finish, both conditions are false and nothing is touched.
	if (replacement->fd >= 0)
		close(replacement->fd);
	replacement->fd = -1;
	if (!replacement->temporary.empty())
		unlink(replacement->temporary.c_str());
	replacement->temporary.clear();
}

void RemoveTree(const std::string &path)
{
	// FTW_DEPTH visits a directory after its contents, when rmdir can succeed; FTW_PHYS removes
	// links without following them.
	nftw(
	    path.c_str(),
	    [](const char *name, const struct stat *, int type, struct FTW *) {
		    (type == FTW_DP ? rmdir : unlink)(name);
		    return 0;
	    },
	    16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace trials
