// A file read line by line through a buffer of fixed size, so that a log
// of any length costs no more memory than its longest line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trials {

class LineReader {
public:
	// Opens path; Error() says whether that failed.
	explicit LineReader(const std::string &path);
	~LineReader();
	LineReader(const LineReader &) = delete;
	LineReader &operator=(const LineReader &) = delete;

	// The next line, without its line feed; the last one need not have
	// one.  False at the end of the file or on an error, which Error()
	// then gives.  The view holds until the next call.
	bool Next(std::string_view *line);

	// 0, or the errno of the open or read that failed.
	int Error() const { return error; }

private:
	bool Fill();

	int fd = -1;
	int error = 0;
	std::vector<char> buffer;
	std::size_t start = 0, end = 0;  // the bytes read but not yet given
	std::string joined;              // a line longer than what the buffer held
};

}  // namespace trials
