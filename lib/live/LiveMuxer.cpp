/*
 * Defines the FFmpeg output format "live", whose packet writer rescales timestamps to microseconds
 * and hands video and audio packets to the process-wide GlobalLiveMuxer. The record is zeroed and
 * filled in one function and registered through AddStartupOutputFormat during static
 * initialisation. A static finaliser deletes the muxer.
 */
#include "live/LiveMuxer.h"

#include "binding/EntryPoints.h"
#include "binding/avlib.h"
#include "live/TLiveMuxer.h"

#include <cstring>
#include <limits>

namespace quorvex {

namespace {

// The one place that knows the layout of FFmpeg's output format record.
AVOutputFormat makeLiveMuxer() {
    AVOutputFormat f;
    // Zeroing first leaves every field not set below null or 0.
    std::memset(static_cast<void*>(&f), 0, sizeof(f));
    f.name = "live";
    f.long_name = nullptr;
    f.audio_codec = AV_CODEC_ID_PCM_S16LE;
    f.video_codec = AV_CODEC_ID_H264;
    f.subtitle_codec = AV_CODEC_ID_NONE;
    // With AVFMT_NOFILE, FFmpeg opens no output file, so packets only reach write_packet.
    f.flags = AVFMT_NOFILE | AVFMT_NOTIMESTAMPS | AVFMT_VARIABLE_FPS;
    f.write_packet = LiveWritePacket;
    return f;
}

} // namespace

TLiveMuxer* GlobalLiveMuxer = new TLiveMuxer;

AVOutputFormat ff_livemuxer = makeLiveMuxer();

namespace {

// The comma expression registers the format as a side effect of initialising this constant.
[[maybe_unused]] const bool liveMuxerAdded = (AddStartupOutputFormat(&ff_livemuxer), true);

// Frees the process-wide muxer when the component library ends.
struct LiveMuxerFinaliser {
    LiveMuxerFinaliser() = default;
    LiveMuxerFinaliser(const LiveMuxerFinaliser&) = delete;
    LiveMuxerFinaliser& operator=(const LiveMuxerFinaliser&) = delete;
    ~LiveMuxerFinaliser() {
        delete GlobalLiveMuxer;
        GlobalLiveMuxer = nullptr;
    }
};
LiveMuxerFinaliser liveMuxerFinaliser;

} // namespace

std::int64_t LiveRescale(std::int64_t value, std::int64_t num, std::int64_t den) {
    if (den == 0) {
        return 0;
    }
    __extension__ using Int128 = __int128;
    // The product of two 64-bit values always fits in 128 bits, so only the final result needs
    // clamping.
    Int128 r = static_cast<Int128>(value) * num / den;
    if (r > std::numeric_limits<std::int64_t>::max() - 1) {
        return std::numeric_limits<std::int64_t>::max() - 1;
    }
    // Clamping to min + 1 keeps a rescaled value from becoming AV_NOPTS_VALUE, which is INT64_MIN.
    if (r <= std::numeric_limits<std::int64_t>::min() + 1) {
        return std::numeric_limits<std::int64_t>::min() + 1;
    }
    return static_cast<std::int64_t>(r);
}

int LiveWritePacket(AVFormatContext* s, AVPacket* pkt) noexcept {
    try {
        // A bad stream index or a non-audio, non-video stream drops the packet, and 0 still
        // reports success to FFmpeg.
        if (!s || !pkt || pkt->stream_index < 0 ||
            static_cast<unsigned>(pkt->stream_index) >= s->nb_streams) {
            return 0;
        }
        const AVStream* st = s->streams[pkt->stream_index];
        const AVMediaType type = st->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) {
            return 0;
        }
        // This converts time-base units to microseconds. For example, pts 180000 at time base
        // 1/90000 gives 180000 x 1000000 / 90000 = 2000000.
        const std::int64_t num = static_cast<std::int64_t>(st->time_base.num) * 1000000;
        const std::int64_t den = st->time_base.den;
        pkt->duration = LiveRescale(pkt->duration, num, den);
        if (pkt->pts != AV_NOPTS_VALUE) {
            pkt->pts = LiveRescale(pkt->pts, num, den);
        }
        if (GlobalLiveMuxer) {
            GlobalLiveMuxer->AddPacket(type == AVMEDIA_TYPE_VIDEO, pkt);
        }
    } catch (...) {
        // A handler's failure must not unwind through FFmpeg; the packet is simply not published.
    }
    return 0;
}

} // namespace quorvex
