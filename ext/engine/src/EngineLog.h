// Diagnostics of the engine: every message goes through av_log (never to stdout/stderr directly), so the
// process's log callback decides where it ends up.
#pragma once

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <string>

namespace qvengine {

// The text of the last log_error on this thread (a conversion runs on one thread), without its line end.
inline std::string &last_error_text()
{
    thread_local std::string text;
    return text;
}

__attribute__((format(printf, 1, 2))) inline void log_error(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    char buf[1024];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(buf, sizeof buf, fmt, copy);
    va_end(copy);
    try {
        std::string &last = last_error_text();
        last = buf;
        while (!last.empty() && (last.back() == '\n' || last.back() == '\r'))
            last.pop_back();
    } catch (...) {
        // Out of memory: the line still goes to the log below.
    }
    av_vlog(nullptr, AV_LOG_ERROR, fmt, args);
    va_end(args);
}

__attribute__((format(printf, 1, 2))) inline void log_warning(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    av_vlog(nullptr, AV_LOG_WARNING, fmt, args);
    va_end(args);
}

__attribute__((format(printf, 1, 2))) inline void log_verbose(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    av_vlog(nullptr, AV_LOG_VERBOSE, fmt, args);
    va_end(args);
}

inline std::string error_text(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

} // namespace qvengine
