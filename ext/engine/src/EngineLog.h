// Diagnostics of the engine: every message goes through av_log (never to stdout/stderr directly), so the
// process's log callback decides where it ends up.
#pragma once

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <string>

namespace qvengine {

__attribute__((format(printf, 1, 2))) inline void log_error(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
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
