/*
 * Small string helpers that treat only ASCII letters as having case and bytes 1..32 as blanks,
 * plus errno text through GNU strerror_r.
 */
#include "platform/SysUtils.h"

#include <cstring>

namespace quorvex {

namespace {

bool IsBlank(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Zero is excluded, so NUL bytes are never trimmed.
    return u >= 1 && u <= 32;
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string SysErrorMessage(int error) {
    char buffer[256];
    // GNU strerror_r returns a pointer that may or may not point into buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("Unknown error ") + std::to_string(error);
}

bool SameText(std::string_view a, std::string_view b) {
    // Strings of different lengths can never match byte for byte, so they are rejected at once.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

std::string LowerCase(std::string_view s) {
    std::string result(s);
    for (char& c : result)
        c = LowerAscii(c);
    return result;
}

std::string Trim(std::string_view s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && IsBlank(s[begin]))
        ++begin;
    // end > begin keeps this loop from passing the first one, so an all-blank input yields an
    // empty string.
    while (end > begin && IsBlank(s[end - 1]))
        --end;
    return std::string(s.substr(begin, end - begin));
}

} // namespace quorvex
