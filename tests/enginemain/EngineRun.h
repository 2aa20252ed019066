// Test support: one ffmpeg_main call with recording callbacks, fixtures made with the ffmpeg tool and
// results read back with ffprobe.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "TempDir.h"
#include "qvengine.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace enginetest {

// What the callbacks of one run saw.
struct EngineRun {
    std::vector<std::string> args; // without the program name
    bool want_video = false;
    bool want_audio = false;
    // Answers check_state: returns the value to store (0 leaves the engine's value).
    std::function<int32_t(EngineRun &)> state;
    // Called from video_buffer with the frame; returns true when it changed the picture.
    std::function<bool(AVFrame *)> on_video;

    int result = 0;
    int errors = 0;
    int finishes = 0;
    bool error_before_finish = true;
    int state_polls = 0;
    std::vector<std::pair<double, double>> progress;
    int video_frames = 0;
    int audio_frames = 0;
    int64_t audio_samples = 0;

    int run();
};

// Captures av_log lines of error level (or of the level given and more severe) while alive (process-wide log
// callback).
class ErrorLog {
public:
    explicit ErrorLog(int level = AV_LOG_ERROR);
    ~ErrorLog();
    std::string text() const;
};

using qvtest::TempDir;

// Runs the ffmpeg tool with the given arguments (quiet, no stdin); true on success.
bool make_media(const std::string &args);
// ffprobe's flat output of a file: keys such as "format.format_name", "streams.stream.0.codec_name", and
// the same keys of the first video/audio stream as "video.codec_name", "audio.sample_rate".
std::map<std::string, std::string> probe(const std::string &file);
// The first decoded picture of a file, scaled to w x h, as RGB bytes.
std::vector<uint8_t> first_picture_rgb(const std::string &file, int w, int h);
// Start times (seconds) of the file's chapters, in order.
std::vector<double> chapter_starts(const std::string &file);
// Decodes the whole file with the ffmpeg tool; true when it decodes without errors.
bool decodes_cleanly(const std::string &file);

} // namespace enginetest
