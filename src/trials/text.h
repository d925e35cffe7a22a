// Text: words split and joined, printf into a string, and the ways text
// from the command line is shown in messages and kept in the log.
#pragma once

#include <string>
#include <vector>

namespace trials {

// The words between the separators: one more than there are separators.
std::vector<std::string> Split(const std::string &text, char separator);

// A list given on the command line, its items between commas: none when
// the text is empty.
std::vector<std::string> SplitList(const std::string &text);

// Every byte that is not printable ASCII as \xNN, so that a message stays
// one line whatever the command line held.
std::string Printable(const std::string &text);

// A word of the log, with backslash, tab, line feed and carriage return
// escaped, and back.
std::string Escape(const std::string &word);
std::string Unescape(const std::string &word);

// The words with separator between them.
std::string Join(const std::vector<std::string> &words, const std::string &separator);

// The word with each {} in it replaced by path, and the text around them
// passed through piece (kept as it is when null); *named set when it held
// a {}.  How a check's words are given the damaged file's name, in a
// trial and in its replay.
std::string FillIn(const std::string &word, const std::string &path, std::string (*piece)(const std::string &) = nullptr,
                   bool *named = nullptr);

// printf into a string.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace trials
