// Lines on standard error, all of the form "noisyline-trials: message", and
// the end of a run that fails.
#pragma once

#include <string>

#include "text.h"

namespace trials {

constexpr const char programName[] = "noisyline-trials";

std::string ErrorText(int errnum);

// What Fail does before its line: end the children, remove the files.
void OnFail(void (*cleanup)());

// One line, then the process ends with the status.
void Say(const std::string &message);
[[noreturn]] void Fail(const std::string &message, int status = 2);

}  // namespace trials
