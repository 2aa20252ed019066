// The few places where FFmpeg 5.1 and later versions spell the same thing differently.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

namespace qvengine {

// Duration of a frame in its time base, 0 when unknown.
inline int64_t frame_duration(const AVFrame *f) noexcept
{
#if LIBAVUTIL_VERSION_MAJOR < 58
    return f->pkt_duration;
#else
    return f->duration;
#endif
}

inline void set_frame_duration(AVFrame *f, int64_t d) noexcept
{
#if LIBAVUTIL_VERSION_MAJOR < 58
    f->pkt_duration = d;
#else
    f->duration = d;
#endif
}

} // namespace qvengine
