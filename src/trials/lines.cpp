#include "lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trials {

LineReader::LineReader(const std::string &path) : buffer(65536)
{
	fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		error = errno;
}

LineReader::~LineReader()
{
	if (fd >= 0)
		close(fd);
}

// Reads what follows into the buffer, which holds nothing not yet given.
// False at the end of the file or on an error.
bool LineReader::Fill()
{
	start = end = 0;
	if (fd < 0)
		return false;
	for (;;) {
		ssize_t got = read(fd, buffer.data(), buffer.size());
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			error = errno;
		if (got <= 0)
			return false;
		end = static_cast<std::size_t>(got);
		return true;
	}
}

bool LineReader::Next(std::string_view *line)
{
	joined.clear();
	bool longer = false;  // part of the line is in joined
	for (;;) {
		if (start == end && !Fill()) {
			*line = joined;
			return !error && longer && !joined.empty();
		}
		const char *from = buffer.data() + start;
		const void *feed = std::memchr(from, '\n', end - start);
		if (!feed) {
			joined.append(from, end - start);
			longer = true;
			start = end;
			continue;
		}
		std::size_t size = static_cast<std::size_t>(static_cast<const char *>(feed) - from);
		start += size + 1;
		if (!longer) {
			*line = std::string_view(from, size);
			return true;
		}
		joined.append(from, size);
		*line = joined;
		return true;
	}
}

}  // namespace trials
