#include "common/TLibraryStartup.h"

#include "binding/EntryPoints.h"
#include "binding/LogCallback.h"
#include "binding/avlib.h"

#include <cstdarg>
#include <cstdio>

namespace quorvex::app {

namespace {
// Formats into a zero-filled buffer of 1024 characters and drops the text. Called by FFmpeg on any thread.
[[gnu::format(printf, 3, 0)]] void SilentLog(void*, int, const char* fmt, va_list vl) noexcept {
    char line[1024] = {};
    if (fmt) {
        va_list copy;
        va_copy(copy, vl);
        std::vsnprintf(line, sizeof line, fmt, copy);
        va_end(copy);
    }
}
} // namespace

TLibraryStartup::TLibraryStartup(TLogRouting routing) {
    LoadLibs();
    av_log_set_callback(routing == TLogRouting::lrSilent ? SilentLog : LogCallback);
}

TLibraryStartup::~TLibraryStartup() {
    UnloadLibs();
}

} // namespace quorvex::app
