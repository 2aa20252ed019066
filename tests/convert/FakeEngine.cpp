// A stand-in for the engine library, for the converter's tests: exports the six engine entry points, and
// ffmpeg_main plays a script given on its own command line ("-fake STEPS", STEPS separated by commas):
//   p=C/D     one progress report (C and D may be "nan")
//   pp=N      N progress reports, i/N for i = 1..N
//   v         one 4x2 BGRA video frame (all bytes 0x10); records whether it came back modified
//   a         one stereo s16 audio frame of 100 samples
//   wait      polls check_state until it asks for a stop (records the polls answered with "pause")
//   hang      polls check_state for up to 20 s and ignores what it says
//   err=TEXT  logs TEXT at error level, then calls do_error
//   finish    calls finish
//   ret=N     makes ffmpeg_main return N
// Without "-fake", the run calls finish and returns 0. Every call records its argument vector and the
// record's fixed fields, read back through the fake_* exports. Test-only: keeps process-wide state.
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeEncodeCallback.h"

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

struct Record {
    std::mutex lock;
    std::vector<std::string> argv;
    int calls = 0;
    int flip = -1;
    int rgb = -1;
    bool hadVideo = false;
    bool hadAudio = false;
    int pausePolls = 0;
    int videoModified = -1;
    int videoFirstByte = -1;
};

Record& record() {
    static Record r;
    return r;
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int pollState(EncodeCallback* cb) {
    int32_t state = 0;
    cb->check_state(cb->owner, &state);
    return state;
}

void runVideo(EncodeCallback* cb) {
    if (!cb->video_buffer) {
        return;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_BGRA;
    frame->width = 4;
    frame->height = 2;
    av_frame_get_buffer(frame, 1);
    std::memset(frame->data[0], 0x10, 4 * 4 * 2);
    int32_t modified = 0;
    cb->video_buffer(cb->owner, frame, 1.5, &modified);
    {
        std::lock_guard guard(record().lock);
        record().videoModified = modified;
        record().videoFirstByte = frame->data[0][0];
    }
    av_frame_free(&frame);
}

void runAudio(EncodeCallback* cb) {
    if (!cb->audio_buffer) {
        return;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_S16;
    frame->nb_samples = 100;
    av_channel_layout_default(&frame->ch_layout, 2);
    frame->sample_rate = 44100;
    av_frame_get_buffer(frame, 0);
    cb->audio_buffer(cb->owner, frame, 2.0);
    av_frame_free(&frame);
}

} // namespace

FAKE_API int ffmpeg_main(int argc, char** argv, EncodeCallback* cb) {
    std::string script;
    {
        std::lock_guard guard(record().lock);
        Record& r = record();
        r.argv.assign(argv, argv + argc);
        ++r.calls;
        r.flip = cb->flip;
        r.rgb = cb->rgb;
        r.hadVideo = cb->video_buffer != nullptr;
        r.hadAudio = cb->audio_buffer != nullptr;
        r.pausePolls = 0;
    }
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-fake") == 0) {
            script = argv[i + 1];
        }
    }
    if (script.empty()) {
        cb->finish(cb->owner);
        return 0;
    }
    int result = 0;
    std::stringstream steps(script);
    std::string step;
    while (std::getline(steps, step, ',')) {
        if (step.rfind("p=", 0) == 0) {
            const std::string value = step.substr(2);
            const std::size_t slash = value.find('/');
            cb->encode_progress(cb->owner, std::strtod(value.substr(0, slash).c_str(), nullptr),
                                std::strtod(value.substr(slash + 1).c_str(), nullptr));
        } else if (step.rfind("pp=", 0) == 0) {
            const int n = std::atoi(step.c_str() + 3);
            for (int i = 1; i <= n; ++i) {
                cb->encode_progress(cb->owner, i, n);
            }
        } else if (step == "v") {
            runVideo(cb);
        } else if (step == "a") {
            runAudio(cb);
        } else if (step == "wait") {
            for (int i = 0; i < 20000; ++i) {
                const int state = pollState(cb);
                if (state == 1) {
                    break;
                }
                if (state == 2) {
                    std::lock_guard guard(record().lock);
                    ++record().pausePolls;
                }
                sleepMs(1);
            }
        } else if (step == "hang") {
            for (int i = 0; i < 20000; ++i) {
                pollState(cb);
                sleepMs(1);
            }
        } else if (step.rfind("err=", 0) == 0) {
            av_log(nullptr, AV_LOG_ERROR, "%s\n", step.c_str() + 4);
            cb->do_error(cb->owner);
        } else if (step == "finish") {
            cb->finish(cb->owner);
        } else if (step.rfind("ret=", 0) == 0) {
            result = std::atoi(step.c_str() + 4);
        }
    }
    return result;
}

FAKE_API void ffmpeg_cleanup(int) {}
FAKE_API void* init_ffmpeg_context() {
    return nullptr;
}
FAKE_API int setup_find_stream_info_opts(void*, void*, void*, void*) {
    return -1;
}
FAKE_API int filter_codec_opts(const void*, int, void*, void*, const void*, void*, void*) {
    return -1;
}
FAKE_API int opt_default(void*, void*, const char*, const char*) {
    return -1;
}

// Read-back for the tests.
FAKE_API int fake_calls() {
    std::lock_guard guard(record().lock);
    return record().calls;
}
FAKE_API int fake_argc() {
    std::lock_guard guard(record().lock);
    return static_cast<int>(record().argv.size());
}
// The i-th argument of the last call, copied into buf (NUL-terminated, cut at size).
FAKE_API void fake_arg(int i, char* buf, int size) {
    std::lock_guard guard(record().lock);
    std::snprintf(buf, static_cast<std::size_t>(size), "%s",
                  record().argv.at(static_cast<std::size_t>(i)).c_str());
}
// flip, rgb, video callback present, audio callback present, polls answered "pause", modified, first byte.
FAKE_API int fake_info(int what) {
    std::lock_guard guard(record().lock);
    const Record& r = record();
    switch (what) {
    case 0:
        return r.flip;
    case 1:
        return r.rgb;
    case 2:
        return r.hadVideo;
    case 3:
        return r.hadAudio;
    case 4:
        return r.pausePolls;
    case 5:
        return r.videoModified;
    case 6:
        return r.videoFirstByte;
    default:
        return -1;
    }
}
