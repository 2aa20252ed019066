// Parsing of `quorvex convert` arguments into a converter's option model, files and profile.
#pragma once

#include "TUsageError.h"

#include <string>
#include <vector>

namespace quorvex {
class TAVConverter;
}

namespace quorvex::cli {

class TConvertArgs {
public:
    // Fills converter from args (the words after "convert"): either "--cmd LINE" alone, whose LINE is
    // returned unchanged, or inputs, outputs and options applied through the option model (a profile
    // first, then the explicit options over it), in which case the result is empty. Without --duration the
    // conversion has no length limit. Throws TUsageError.
    static std::string Parse(const std::vector<std::string>& args, TAVConverter& converter);

    // "WxH" with both sides 1..16384. Throws TUsageError naming option.
    static void ParseSize(const std::string& option, const std::string& text, int& width, int& height);
    // "N/D", or a decimal number (29.97 means 30000/1001). Throws TUsageError naming option.
    static void ParseRate(const std::string& option, const std::string& text, int& num, int& den);
    // Non-negative seconds as microseconds. Throws TUsageError naming option.
    static long long ParseSeconds(const std::string& option, const std::string& text);
};

} // namespace quorvex::cli
