#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace quorvex {

// Base of every error the class library raises. The message is plain UTF-8 text meant for a
// user or a log; callers catch by reference to Exception (or a more precise subclass).
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message);

    const std::string& Message() const noexcept { return message_; }

    // printf-style construction of the message; std::string arguments are accepted and passed as
    // C strings. The result is never truncated.
    template <class... A> static Exception Fmt(const char* fmt, A... args) {
        return Exception(Format(fmt, Arg(args)...));
    }

private:
    template <class T> static auto Arg(const T& value) {
        if constexpr (std::is_same_v<T, std::string>) {
            return value.c_str();
        } else {
            return value;
        }
    }

    template <class... A> static std::string Format(const char* fmt, A... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        const int needed = std::snprintf(nullptr, 0, fmt, args...);
        if (needed <= 0)
            return needed == 0 ? std::string() : std::string(fmt);
        std::vector<char> buffer(static_cast<std::size_t>(needed) + 1);
        std::snprintf(buffer.data(), buffer.size(), fmt, args...);
#pragma GCC diagnostic pop
        return std::string(buffer.data(), static_cast<std::size_t>(needed));
    }

    std::string message_;
};

} // namespace quorvex
