// Conversion entry points of the engine library. The conversion itself is not part of this build yet:
// ffmpeg_main refuses every argument vector, and nothing is ever left behind for ffmpeg_cleanup.

// qvengine.h includes the FFmpeg headers outside its extern "C" block, so they come first, with C linkage.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "qvengine.h"

#define QV_ENGINE_API extern "C" __attribute__((visibility("default")))

// Never reports success: logs one error line and returns AVERROR(ENOSYS). argv and callback are not
// touched, so the caller keeps ownership of both.
QV_ENGINE_API int ffmpeg_main(int argc, char **argv, struct EncodeCallback *callback)
{
    (void)argc;
    (void)argv;
    (void)callback;
    av_log(nullptr, AV_LOG_ERROR, "conversion engine not available\n");
    return AVERROR(ENOSYS);
}

// Releases nothing: ffmpeg_main keeps no state between calls.
QV_ENGINE_API void ffmpeg_cleanup(int ret)
{
    (void)ret;
}
