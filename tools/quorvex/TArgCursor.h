// Walks the arguments of one command: Next moves to each argument in turn, Value takes the one after it as
// the current option's value. TError is the command's usage error.
#pragma once

#include "TUsageError.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quorvex::cli {

template <class TError = TUsageError> class TArgCursor {
public:
    // Starts before args[first].
    explicit TArgCursor(const std::vector<std::string>& args, std::size_t first = 0)
        : FArgs(args), FNext(first) {}

    // Moves to the next argument; false after the last.
    bool Next() {
        if (FNext >= FArgs.size()) {
            return false;
        }
        FCurrent = FNext++;
        return true;
    }
    const std::string& Current() const { return FArgs[FCurrent]; }
    // The argument after the current option, which it consumes; throws TError "OPTION needs a value" when
    // there is none.
    const std::string& Value() {
        if (FNext >= FArgs.size()) {
            throw TError(Current() + " needs a value");
        }
        return FArgs[FNext++];
    }

private:
    const std::vector<std::string>& FArgs;
    std::size_t FNext;
    std::size_t FCurrent = 0;
};

} // namespace quorvex::cli
