// Checked conversions of the tool's argument texts. Every value that later becomes an integer is bounded
// here, so no conversion downstream can overflow; a bad value throws TUsageError naming the option.
#pragma once

#include "TUsageError.h"

#include <string>
#include <utility>

namespace quorvex::cli {

class TToolArgs {
public:
    // The largest number of seconds any time option takes (about 31 years): its microseconds fit 64 bits.
    static constexpr double MaxSeconds = 1e9;
    // The largest picture side the tool renders or scales to.
    static constexpr int MaxSide = 16384;

    // A decimal number of seconds from 0 to MaxSeconds.
    static double Seconds(const std::string& option, const std::string& text);
    // A decimal number from low to high.
    static double Decimal(const std::string& option, const std::string& text, double low, double high);
    // A whole number from low to high.
    static long Whole(const std::string& option, const std::string& text, long low, long high);
    // "WxH", both sides from 1 to MaxSide.
    static void Size(const std::string& option, const std::string& text, int& width, int& height);
    // "NAME=VALUE" of a decoder option: NAME of letters, digits, '_' and ':' (a stream specifier), VALUE
    // anything, also empty.
    static std::pair<std::string, std::string> NameValue(const std::string& option, const std::string& text);
};

} // namespace quorvex::cli
