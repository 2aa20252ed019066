// A bad command line: the tool prints the text after the command's name and exits with code 2.
#pragma once

#include <stdexcept>

namespace quorvex::cli {

class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace quorvex::cli
