/*
 * Turns times into texts, maps this library's log levels to FFmpeg's, reads a display rotation,
 * fills a string list from delimited text, and passes error messages to a replaceable handler. The
 * handler is process-wide state behind a mutex. ErrorDlg copies it under the lock and calls the
 * copy after releasing it. GetRotation calls FFmpeg through the entry-point table, so it needs the
 * libraries bound.
 */
#include "binding/AVHelpers.h"

#include "binding/EntryPoints.h"
#include "binding/IAVLogger.h"
#include "platform/TStringList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace quorvex {

int GetLogLevel(TAVLogLevel level) {
    switch (level) {
    case llPanic:
        return AV_LOG_PANIC;
    case llFatal:
        return AV_LOG_FATAL;
    case llError:
        return AV_LOG_ERROR;
    case llWarning:
        return AV_LOG_WARNING;
    case llInfo:
        return AV_LOG_INFO;
    case llVerbose:
        return AV_LOG_VERBOSE;
    case llDebug:
        return AV_LOG_DEBUG;
    }
    // A level outside the switch falls back to AV_LOG_DEBUG.
    return AV_LOG_DEBUG;
}

std::string GetTimeString(double seconds, bool shortForm) {
    if (!std::isfinite(seconds)) {
        seconds = 0;
    }
    // The clamp keeps the value inside long long range before the casts.
    seconds = std::clamp(seconds, -9.0e15, 9.0e15);
    auto s = static_cast<long long>(std::trunc(seconds));
    // The milliseconds are the truncated fraction. 3725.4567 gives s=3725, ms=456, h=1, m=2,
    // sec=5, so the long form is "01:02:05.456". Negative input gives negative parts.
    auto ms = static_cast<long long>(std::trunc((seconds - static_cast<double>(s)) * 1000));
    long long h = s / 3600;
    long long m = (s / 60) % 60;
    long long sec = s % 60;
    char text[96];
    if (!shortForm) {
        std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld.%.2lld", h, m, sec, ms);
    } else if (h != 0) {
        std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld", h, m, sec);
    } else {
        std::snprintf(text, sizeof text, "%lld:%lld", m, sec);
    }
    return text;
}

std::string ClockText(double seconds, TClockDigits digits) {
    if (!std::isfinite(seconds) || seconds < 0 || seconds > MaxClockSeconds) {
        return UnknownClockText;
    }
    const long long unit = digits == cdMilliseconds ? 1000 : 1;
    // Rounding happens before splitting, so 59.9996 with milliseconds gives 60000 ticks and
    // "00:01:00.000", not 59 seconds and 1000 ms.
    const long long ticks = std::llround(seconds * static_cast<double>(unit));
    const long long s = ticks / unit;
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    // The millisecond suffix is appended only if the first print fit in the buffer.
    if (digits == cdMilliseconds && n > 0 && static_cast<std::size_t>(n) < sizeof text) {
        std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ".%03lld", ticks % unit);
    }
    return text;
}

std::string GetTimeString(std::int64_t seconds) {
    // t counts whole minutes: 3723 gives t=62, so the hours are 1, the minutes 2 and the seconds
    // 3.
    std::int64_t t = seconds / 60;
    char text[96];
    std::snprintf(text, sizeof text, "%lld:%lld:%lld", static_cast<long long>(t / 60),
                  static_cast<long long>(t % 60), static_cast<long long>(seconds % 60));
    return text;
}

double GetRotation(const AVFrame* frame, const AVStream* stream) {
    const int32_t* matrix = nullptr;
    if (frame) {
        if (const AVFrameSideData* sd = av_frame_get_side_data(frame, AV_FRAME_DATA_DISPLAYMATRIX)) {
            matrix = reinterpret_cast<const int32_t*>(sd->data);
        }
    }
    if (!matrix && stream) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        matrix = reinterpret_cast<const int32_t*>(
            av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
#pragma GCC diagnostic pop
    }
    double theta = matrix ? -av_display_rotation_get(matrix) : 0.0;
    if (!std::isfinite(theta)) {
        theta = 0.0;
    }
    // The 0.0025 offset wraps angles just below 360 to small negatives. 359.5 gives
    // floor(1.0011)=1 and so -0.5; -90 gives floor(-0.2475)=-1 and so 270.
    return theta - 360.0 * std::floor(theta / 360.0 + 0.0025);
}

void Split(char delimiter, const std::string& text, TStringList& list, bool strict) {
    // Clearing first leaves only this text's items; the settings must precede SetDelimitedText.
    list.Clear();
    list.SetDelimiter(delimiter);
    list.SetQuoteChar('"');
    list.SetStrictDelimiter(strict);
    list.SetDelimitedText(text);
}

namespace {

// Function-local statics are built on first call.
std::mutex& errorDlgMutex() {
    static std::mutex m;
    return m;
}

TErrorDlgHandler& errorDlgHandler() {
    static TErrorDlgHandler handler;
    return handler;
}

} // namespace

void SetErrorDlgHandler(TErrorDlgHandler handler) {
    std::lock_guard lock(errorDlgMutex());
    errorDlgHandler() = std::move(handler);
}

void ErrorDlg(const std::string& text) {
    // The handler is copied under the lock and called outside it, so a long-running handler such
    // as a modal box does not hold the mutex.
    TErrorDlgHandler handler;
    {
        std::lock_guard lock(errorDlgMutex());
        handler = errorDlgHandler();
    }
    if (handler) {
        handler("Error", text);
    } else {
        std::fprintf(stderr, "Error: %s\n", text.c_str());
    }
}

} // namespace quorvex
