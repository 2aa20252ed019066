#pragma once

#include <string>
#include <string_view>

namespace quorvex {

// The operating system's text for an errno value ("No such file or directory"). Thread-safe.
std::string SysErrorMessage(int error);

// ASCII case-insensitive equality; bytes outside ASCII compare exactly.
bool SameText(std::string_view a, std::string_view b);

// ASCII lower-casing; other bytes are kept.
std::string LowerCase(std::string_view s);

// Removes leading and trailing characters with codes 1..32 (blanks and control characters).
std::string Trim(std::string_view s);

} // namespace quorvex
