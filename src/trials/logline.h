// The log's trial line: a column per fact of a trial, each with its name,
// what a run writes in it and what --merge accepts there.  The writer and
// the reader both go by this table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "study.h"

namespace trials {

constexpr int columnCount = 8;

struct Column {
	const char *name;       // in the line of column names
	const char *flipsName;  // the name in a log of --flips
	// What --merge accepts, as a POSIX extended regular expression, and the
	// same checked by hand; none where the text must be what the header
	// makes of it (a row's text, as it gives it).
	const char *pattern;
	bool (*accepts)(std::string_view text);
	// Appends the column's text, as a run writes it.
	void (*write)(const Study &study, int row, long trial, const TrialResult &result, std::string *line);
};
extern const Column trialColumns[columnCount];

// The line of column names, with its line feed.
std::string ColumnNames(bool flips);

// The trial's line, with its line feed.
std::string TrialLine(const Study &study, int row, long trial, const TrialResult &result);

// A trial line as --merge reads it.
struct Trial {
	int row = 0;  // also where the search for the row's text begins
	long number = 0;
	long long bits = 0;
	Ending ending = {0, false};
	Outcome verdict = Outcome::passed;
	std::string_view status;  // into the line read
};

// Reads a line into trial: false for one that no run of study writes on
// its own (whatever the other lines say).
bool ReadTrial(std::string_view line, const Study &study, Trial *trial);

// The trial's row and number, read as ReadTrial does, in a line it read
// before: false for a line that is none.
bool TrialOf(std::string_view line, std::string_view *row, long *number);

// A whole number of decimal digits, no longer than 20 of them: false when
// it is not below 2^64.
bool WholeNumber(std::string_view digits, std::uint64_t *value);

}  // namespace trials
