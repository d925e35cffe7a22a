// What the program wrote on standard error, read back line by line: the
// block reports and the warnings of a failed write.  For the end-to-end
// tests and the relay's.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct ReportLines {
	std::vector<int> reported;                  // the reported blocks' lengths, in order
	std::vector<std::pair<int, int>> warnings;  // sent, length
	int changed = 0;                            // bits, over all reports
	std::vector<std::string> others;            // the lines that are neither
	std::string last;                           // the last line, whatever it is
	bool whole = true;                          // every line ends with its line end
};

// Whether text is all in form, whose two numbers go to *a and *b; form ends
// in %n.
inline bool TwoNumbersIn(const char *text, const char *form, int *a, int *b)
{
	int end = -1;
	return std::sscanf(text, form, a, b, &end) == 2 && end >= 0 && !text[end];
}

// The lines of err, whose reports and warnings begin with name and ": ".
inline ReportLines ReadReportLines(const std::string &err, const std::string &name = "noisyline")
{
	ReportLines lines;
	const std::string prefix = name + ": ";
	std::istringstream stream(err);
	std::string line;
	while (std::getline(stream, line)) {
		lines.last = line;
		const char *rest = line.compare(0, prefix.size(), prefix) == 0 ? line.c_str() + prefix.size() : "";
		int a, b;
		if (TwoNumbersIn(rest, "%d out of %d bits changed%n", &a, &b)) {
			lines.reported.push_back(b / 8);
			lines.changed += a;
		} else if (TwoNumbersIn(rest, "warning, fwrite only sent %d of %d bytes%n", &a, &b)) {
			lines.warnings.push_back({a, b});
		} else {
			lines.others.push_back(line);
		}
	}
	lines.whole = err.empty() || err.back() == '\n';
	return lines;
}
