/*
 * Hides FFmpeg version differences behind small helpers. From libavcodec 60, a packet's byte
 * position reaches its frames in a zeroed opaque buffer that AttachPacketPos fills and
 * FramePacketPos reads. This needs the decoder options added by AddDecoderPosOptions; older
 * versions read the frame's own pkt_pos. The sink helpers set one-element option arrays on filter
 * sinks.
 */
#include "player/FFCompat.h"

#include "platform/Exception.h"

#include <string>

namespace quorvex {

namespace {
// Attached to packets (and copied to frames by the decoder) on versions that carry opaque references.
struct FrameData {
    std::int64_t pkt_pos;
};
} // namespace

std::int64_t FramePacketPos(const AVFrame* frame) {
#if LIBAVCODEC_VERSION_MAJOR >= 60
    if (frame->opaque_ref) {
        return reinterpret_cast<const FrameData*>(frame->opaque_ref->data)->pkt_pos;
    }
    return -1;
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return frame->pkt_pos;
#pragma GCC diagnostic pop
#endif
}

void AttachPacketPos(AVPacket* pkt) {
#if LIBAVCODEC_VERSION_MAJOR >= 60
    // Packets without a data buffer are skipped, and an opaque reference already present is kept,
    // so attaching twice changes nothing.
    if (pkt->buf && !pkt->opaque_ref) {
        pkt->opaque_ref = av_buffer_allocz(sizeof(FrameData));
        if (!pkt->opaque_ref) {
            throw Exception("Fail to alloc memory");
        }
        reinterpret_cast<FrameData*>(pkt->opaque_ref->data)->pkt_pos = pkt->pos;
    }
#else
    (void)pkt; // the decoder copies the packet position into the frame by itself
#endif
}

void AddDecoderPosOptions(AVDictionary** opts) {
#if LIBAVCODEC_VERSION_MAJOR >= 60
    // AV_DICT_MULTIKEY adds another flags entry instead of replacing one already in opts.
    av_dict_set(opts, "flags", "+copy_opaque", AV_DICT_MULTIKEY);
#else
    (void)opts;
#endif
}

int SetSinkPixelFormat(AVFilterContext* sink, AVPixelFormat format) {
    // The option array holds ints, so the enum is copied into an int before its address is passed.
    const int fmt = format;
    return av_opt_set_array(sink, "pix_fmts", AV_OPT_SEARCH_CHILDREN, 0, 1, AV_OPT_TYPE_PIXEL_FMT, &fmt);
}

int SetSinkAudioFormat(AVFilterContext* sink, const AVChannelLayout* layout, int rate) {
    const int fmt = AV_SAMPLE_FMT_S16;
    int ret =
        av_opt_set_array(sink, "sample_fmts", AV_OPT_SEARCH_CHILDREN, 0, 1, AV_OPT_TYPE_SAMPLE_FMT, &fmt);
    // Without a layout, only the sample format is restricted and rate is not used.
    if (ret < 0 || !layout) {
        return ret;
    }
    ret = av_opt_set(sink, "ch_layouts", DescribeLayout(layout).c_str(), AV_OPT_SEARCH_CHILDREN);
    if (ret < 0) {
        return ret;
    }
    return av_opt_set_array(sink, "sample_rates", AV_OPT_SEARCH_CHILDREN, 0, 1, AV_OPT_TYPE_INT, &rate);
}

std::int64_t FrameDuration(const AVFrame* frame) {
#if LIBAVUTIL_VERSION_MAJOR >= 58
    return frame->duration;
#else
    return frame->pkt_duration;
#endif
}

std::string DescribeLayout(const AVChannelLayout* layout) {
    AVBPrint bp;
    av_bprint_init(&bp, 0, AV_BPRINT_SIZE_AUTOMATIC);
    av_channel_layout_describe_bprint(layout, &bp);
    std::string text = bp.str ? bp.str : "";
    av_bprint_finalize(&bp, nullptr);
    return text;
}

} // namespace quorvex
