// Whole-text matches against POSIX extended regular expressions, which
// say what the command line and the log may hold.
#pragma once

#include <string>
#include <vector>

namespace trials {

// Whether all of text matches pattern (anchored here); groups, if given,
// gets the parenthesised groups' texts (empty for a group that took no
// part).  Text with a NUL byte in it matches nothing.
bool Matches(const std::string &text, const char *pattern, std::vector<std::string> *groups = nullptr);

// Why a pattern given on the command line (POSIX extended) does not
// compile, or empty when it does.
std::string PatternError(const std::string &pattern);

// Whether pattern is found anywhere in a line of text (unanchored, line by
// line, a line ending at each line feed); the pattern must compile.
bool InAnyLine(const std::string &text, const std::string &pattern);

// A plain decimal number, as noisyline's -p reads it: a sign, digits with
// at most one point, an exponent.
#define NOISYLINE_DECIMAL "[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?"
constexpr const char decimalPattern[] = NOISYLINE_DECIMAL;

}  // namespace trials
