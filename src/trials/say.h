// Lines on standard error, all of the form "noisyline-trials: message", and
// the ways text from the command line is shown in them and in the log.
#pragma once

#include <string>
#include <vector>

namespace trials {

constexpr const char programName[] = "noisyline-trials";

// Every byte that is not printable ASCII as \xNN, so that a message stays
// one line whatever the command line held.
std::string Printable(const std::string &text);

// A word of the log, with backslash, tab, line feed and carriage return
// escaped, and back.
std::string Escape(const std::string &word);
std::string Unescape(const std::string &word);

std::string ErrorText(int errnum);

// The words with separator between them.
std::string Join(const std::vector<std::string> &words, const std::string &separator);

// printf into a string.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));

// What Fail does before its line: end the children, remove the files.
void OnFail(void (*cleanup)());

// One line, then the process ends with the status.
void Say(const std::string &message);
[[noreturn]] void Fail(const std::string &message, int status = 2);

}  // namespace trials
