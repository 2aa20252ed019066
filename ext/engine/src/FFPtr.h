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

#include "platform/TFreeDeleter.h"

#include <memory>

namespace qvengine {

using CodecContextDeleter = quorvex::TFreeByAddress<avcodec_free_context>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

using FrameDeleter = quorvex::TFreeByAddress<av_frame_free>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

using PacketDeleter = quorvex::TFreeByAddress<av_packet_free>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

using FilterGraphDeleter = quorvex::TFreeByAddress<avfilter_graph_free>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;

using FilterInOutDeleter = quorvex::TFreeByAddress<avfilter_inout_free>;
using FilterInOutPtr = std::unique_ptr<AVFilterInOut, FilterInOutDeleter>;

using BsfDeleter = quorvex::TFreeByAddress<av_bsf_free>;
using BsfPtr = std::unique_ptr<AVBSFContext, BsfDeleter>;

using SwsDeleter = quorvex::TFreeByValue<sws_freeContext>;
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
