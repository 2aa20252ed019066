// Owning handles for the FFmpeg objects of one conversion run: each deleter calls the object's own free
// function, so every object is released exactly once, on every path.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace qvengine {

struct CodecContextDeleter {
    void operator()(AVCodecContext *c) const noexcept { avcodec_free_context(&c); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

struct FrameDeleter {
    void operator()(AVFrame *f) const noexcept { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct PacketDeleter {
    void operator()(AVPacket *p) const noexcept { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

struct FilterGraphDeleter {
    void operator()(AVFilterGraph *g) const noexcept { avfilter_graph_free(&g); }
};
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;

struct FilterInOutDeleter {
    void operator()(AVFilterInOut *io) const noexcept { avfilter_inout_free(&io); }
};
using FilterInOutPtr = std::unique_ptr<AVFilterInOut, FilterInOutDeleter>;

struct BsfDeleter {
    void operator()(AVBSFContext *b) const noexcept { av_bsf_free(&b); }
};
using BsfPtr = std::unique_ptr<AVBSFContext, BsfDeleter>;

struct SwsDeleter {
    void operator()(SwsContext *s) const noexcept { sws_freeContext(s); }
};
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

// An owned dictionary; get() is the address FFmpeg calls that fill or consume a dictionary take.
class Dict {
public:
    Dict() = default;
    Dict(const Dict &) = delete;
    Dict &operator=(const Dict &) = delete;
    ~Dict() { av_dict_free(&d_); }
    AVDictionary **get() noexcept { return &d_; }
    const AVDictionary *value() const noexcept { return d_; }

private:
    AVDictionary *d_ = nullptr;
};

inline FramePtr make_frame()
{
    return FramePtr(av_frame_alloc());
}
inline PacketPtr make_packet()
{
    return PacketPtr(av_packet_alloc());
}

} // namespace qvengine
