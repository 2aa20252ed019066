// Owning smart pointers for the FFmpeg objects of the playback engine. The deleters call through the
// entry-point table, so they are only valid while the libraries are loaded.
#pragma once

#include "binding/EntryPoints.h"

#include <memory>

namespace quorvex {

struct TPacketDeleter {
    void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};
struct TFrameDeleter {
    void operator()(AVFrame* f) const noexcept { av_frame_free(&f); }
};
struct TCodecContextDeleter {
    void operator()(AVCodecContext* c) const noexcept { avcodec_free_context(&c); }
};
struct TFilterGraphDeleter {
    void operator()(AVFilterGraph* g) const noexcept { avfilter_graph_free(&g); }
};
struct TSwrDeleter {
    void operator()(SwrContext* s) const noexcept { swr_free(&s); }
};
struct TFilterInOutDeleter {
    void operator()(AVFilterInOut* io) const noexcept { avfilter_inout_free(&io); }
};

using TPacketPtr = std::unique_ptr<AVPacket, TPacketDeleter>;
using TFramePtr = std::unique_ptr<AVFrame, TFrameDeleter>;
using TCodecContextPtr = std::unique_ptr<AVCodecContext, TCodecContextDeleter>;
using TFilterGraphPtr = std::unique_ptr<AVFilterGraph, TFilterGraphDeleter>;
using TSwrPtr = std::unique_ptr<SwrContext, TSwrDeleter>;
using TFilterInOutPtr = std::unique_ptr<AVFilterInOut, TFilterInOutDeleter>;

} // namespace quorvex
