/*
 * Turns argument texts into bounded numbers, picture sizes and name/value pairs. Each parser runs
 * a standard conversion, then checks that the whole text was used and that the value is in range.
 * Any failure throws TUsageError naming the option and quoting the text. Size builds on Whole but
 * replaces its message with one about the WxH form.
 */
#include "TToolArgs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quorvex::cli {

double TToolArgs::Seconds(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod reads an empty text as 0 with end at the terminator, so the empty test is needed.
    // "inf" and "nan" parse but fail isfinite, and an overflowing text becomes HUGE_VAL, which
    // fails it too. "1.5s" stops at 's' and is rejected.
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0 || value > MaxSeconds) {
        throw TUsageError(option + " needs a number of seconds from 0 to 1000000000, not '" + text + "'");
    }
    return value;
}

double TToolArgs::Decimal(const std::string& option, const std::string& text, double low, double high) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < low || value > high) {
        char range[64];
        std::snprintf(range, sizeof range, "from %g to %g", low, high);
        throw TUsageError(option + " needs a number " + range + ", not '" + text + "'");
    }
    return value;
}

long TToolArgs::Whole(const std::string& option, const std::string& text, long low, long high) {
    char* end = nullptr;
    // strtol clamps an overflowing text to LONG_MAX or LONG_MIN and reports it only through errno,
    // so errno is cleared first to tell that from a real bound.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
        throw TUsageError(option + " needs a whole number from " + std::to_string(low) + " to " +
                          std::to_string(high) + ", not '" + text + "'");
    }
    return value;
}

void TToolArgs::Size(const std::string& option, const std::string& text, int& width, int& height) {
    // The split is at the first 'x', so "640x480x2" leaves "480x2" as the height, which Whole
    // rejects.
    const std::size_t x = text.find('x');
    if (x == std::string::npos) {
        throw TUsageError(option + " needs WIDTHxHEIGHT, not '" + text + "'");
    }
    const std::string bound = std::to_string(MaxSide);
    try {
        // MaxSide fits int, so once Whole has bounded the value the cast cannot change it.
        width = static_cast<int>(Whole(option, text.substr(0, x), 1, MaxSide));
        height = static_cast<int>(Whole(option, text.substr(x + 1), 1, MaxSide));
    } catch (const TUsageError&) {
        throw TUsageError(option + " needs WIDTHxHEIGHT with sides from 1 to " + bound + ", not '" + text +
                          "'");
    }
}

std::pair<std::string, std::string> TToolArgs::NameValue(const std::string& option, const std::string& text) {
    const std::size_t eq = text.find('=');
    // A text without '=' gets an empty name, so the plain check rejects it. Because of that,
    // substr(eq + 1) is only reached when '=' exists: "threads=4" gives {"threads", "4"}, "a="
    // gives {"a", ""}, and "=x" throws.
    const std::string name = eq == std::string::npos ? "" : text.substr(0, eq);
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == ':';
    });
    if (!plain) {
        throw TUsageError(option + " needs NAME=VALUE, not '" + text + "'");
    }
    return {name, text.substr(eq + 1)};
}

} // namespace quorvex::cli
