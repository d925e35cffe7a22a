// The SHA-256 that the log names the input and the expected output by.
#pragma once

#include <string>

namespace trials {

// The digest of the bytes, in lower-case hexadecimal.
std::string Sha256(const std::string &data);

}  // namespace trials
