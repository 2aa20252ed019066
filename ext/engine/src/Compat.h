// The few places where FFmpeg 5.1 and later versions spell the same thing differently.
#pragma once

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
}

namespace qvengine {

// AV_TIME_BASE_Q as a C++ constant: FFmpeg spells it as a C compound literal, which C++ does not have.
inline constexpr AVRational time_base_q{1, AV_TIME_BASE};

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
