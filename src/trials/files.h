// Small helpers for files and paths.
#pragma once

#include <string>

namespace trials {

// Writes all of data to fd, retrying EINTR.  Returns 0 or the errno.
int WriteAll(int fd, const char *data, std::size_t size);
inline int WriteAll(int fd, const std::string &data)
{
	return WriteAll(fd, data.data(), data.size());
}

// Reads the whole file at fd from offset 0, or the file at path.
// Returns 0 or the errno.
int ReadAll(int fd, std::string *data);
int ReadFile(const std::string &path, std::string *data);

// Makes (O_TRUNC) the file at path with data in it, mode 0644 (0755 for a
// script).  Returns 0 or the errno.
int MakeFile(const std::string &path, const std::string &data, bool executable = false);

std::string Basename(const std::string &path);
std::string Dirname(const std::string &path);

// The absolute path with every symbolic link resolved, also that of a file
// not yet made, or a link to one: its directory resolved, its last link
// followed.  The path as given when even its directory does not resolve.
std::string AbsolutePath(const std::string &path);

// What a file is known by: its device and inode, or its resolved path
// when it does not exist yet.
std::string Identity(const std::string &path);

// A file written under a temporary name beside it (beside what it leads
// to, for a symbolic link) and put in its place whole, so that a run that
// fails leaves the file it would have replaced as it was, with its mode.
// What is not a regular file (a device, a pipe) is written to as it is,
// not replaced; a directory is refused (EISDIR).
struct Replacement {
	std::string target;
	std::string temporary;  // empty when the target is written to directly
	int fd = -1;
};
int BeginReplacement(const std::string &path, Replacement *replacement);  // 0 or the errno
int FinishReplacement(Replacement *replacement);                          // 0 or the errno
void AbandonReplacement(Replacement *replacement);

// Removes path and everything below it; quietly.
void RemoveTree(const std::string &path);

}  // namespace trials
