// The conversion entry points of the engine library.

#include "Conversion.h"
#include "EngineLog.h"

#include <new>

#define QV_ENGINE_API extern "C" __attribute__((visibility("default")))

// Runs one conversion on the calling thread. Every failure is logged at error level and reported through
// do_error; finish follows in every case, after all files of the run are closed. No exception leaves.
QV_ENGINE_API int ffmpeg_main(int argc, char **argv, struct EncodeCallback *callback)
{
    int ret;
    try {
        qvengine::Conversion conversion(callback);
        ret = conversion.run(argc, argv);
        if (ret < 0)
            conversion.discard_outputs();
    } catch (const std::bad_alloc &) {
        qvengine::log_error("Out of memory\n");
        ret = AVERROR(ENOMEM);
    } catch (...) {
        qvengine::log_error("Unexpected failure in the conversion engine\n");
        ret = AVERROR_BUG;
    }
    if (callback) {
        if (ret < 0 && callback->do_error)
            callback->do_error(callback->owner);
        if (callback->finish)
            callback->finish(callback->owner);
    }
    return ret;
}

// Releases nothing: ffmpeg_main keeps no state between calls.
QV_ENGINE_API void ffmpeg_cleanup(int ret)
{
    (void)ret;
}
