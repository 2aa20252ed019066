// The FFmpeg log callback that delivers messages to the loggers of ThreadMap.
#pragma once

#include <cstdarg>
#include <string>

namespace quorvex {

// Installed by LoadLibs. Formats the message into at most 2048 bytes, trims characters with codes 0 to 32
// at both ends, and calls DoLog of every registry entry whose level admits it (once per entry, in thread
// id order, on the calling thread). Empty messages reach nobody. Nothing escapes to FFmpeg: a logger that
// throws loses that message, the others still get it.
void LogCallback(void* avcl, int level, const char* fmt, std::va_list vl) noexcept;

// The text of a message as the loggers receive it; exposed for the tests.
std::string FormatLogMessage(const char* fmt, std::va_list vl);

} // namespace quorvex
