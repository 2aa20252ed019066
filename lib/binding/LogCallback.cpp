/*
 * Turns FFmpeg's printf-style log calls into trimmed text and hands that text to the loggers
 * registered in ThreadMap. The callback takes one snapshot of the registry and checks whether any
 * logger wants the level before formatting. It then delivers the same text to each matching
 * logger.
 */
#include "binding/LogCallback.h"

#include "binding/TThreadMap.h"

#include <cstdio>

namespace quorvex {

namespace {

constexpr std::size_t kMaxMessageBytes = 2048;

bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

} // namespace

std::string FormatLogMessage(const char* fmt, std::va_list vl) {
    char buffer[kMaxMessageBytes + 1] = {};
    std::va_list copy;
    // vsnprintf consumes a va_list, so working on a copy leaves the caller's list untouched.
    // Output longer than 2048 bytes is cut off, and a null fmt formats as empty.
    va_copy(copy, vl);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(buffer, sizeof buffer, fmt ? fmt : "", copy);
#pragma GCC diagnostic pop
    va_end(copy);
    std::string text(buffer);
    std::size_t first = 0;
    while (first < text.size() && isBlank(text[first])) {
        ++first;
    }
    std::size_t last = text.size();
    while (last > first && isBlank(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

void LogCallback(void* /*avcl*/, int level, const char* fmt, std::va_list vl) noexcept {
    try {
        TThreadMap::TSnapshot entries = ThreadMap.Entries();
        if (!entries || entries->empty()) {
            return;
        }
        // FFmpeg calls the callback for every level; a message no logger takes is not even formatted.
        bool wanted = false;
        for (const auto& entry : *entries) {
            // FFmpeg levels grow with detail, so a logger at 24 (warning) takes 16 (error) but not
            // 32 (info).
            if (entry.second && entry.second->GetLogLevel() >= level) {
                wanted = true;
                break;
            }
        }
        if (!wanted) {
            return;
        }
        std::string text = FormatLogMessage(fmt, vl);
        if (text.empty()) {
            return;
        }
        // The snapshot keeps every listed logger alive for this loop, even if its thread is
        // removed meanwhile.
        for (const auto& [threadId, logger] : *entries) {
            try {
                if (logger && logger->GetLogLevel() >= level) {
                    logger->DoLog(level, text);
                }
            } catch (...) {
            }
        }
    } catch (...) {
    }
}

} // namespace quorvex
