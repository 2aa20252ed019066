// Log levels, the logger interface and the event types shared by the components.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quorvex {

class TObject;

// Fixed underlying type: any int is a valid value, and values outside the list mean the most detailed level.
enum TAVLogLevel : int { llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };

// The FFmpeg level of a TAVLogLevel (0, 8, 16, 24, 32, 40, 48); 48 for any value outside the enumeration.
int GetLogLevel(TAVLogLevel level);

// Implemented by components that want FFmpeg's messages. DoLog runs on the thread that logged, which may
// be any thread, FFmpeg's own included; it must be safe there and must not block for long.
class IAVLogger {
public:
    virtual ~IAVLogger() = default;
    // One message: its FFmpeg level and its text, trimmed, without FFmpeg's context prefix.
    virtual void DoLog(int level, const std::string& text) = 0;
    // The FFmpeg level up to which, inclusive, this logger wants messages.
    virtual int GetLogLevel() = 0;
};

using TAVLogEvent = std::function<void(TObject* Sender, int level, const std::string& Log)>;
using TAVErrorEvent = std::function<void(TObject* Sender, const std::string& Error)>;
using TAVOnAudioBufferEvent = std::function<void(TObject* Sender, void* AudioBuf, int DataSize)>;

} // namespace quorvex
