#include "probe/TThumbnailer.h"

#include "binding/AVHelpers.h"
#include "binding/EntryPoints.h"
#include "binding/OpenMediaInput.h"
#include "binding/avlib.h"
#include "platform/Exception.h"
#include "platform/TBitmap.h"
#include "probe/TAVProbe.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace quorvex {

// How the stored picture is turned for display, from the stream's display matrix, in the words of the
// ffmpeg tool's filters: a transposition (turning by 90 degrees, with or without a mirror) or flips.
struct TOrientation {
    enum TTranspose { otNone, otCclockFlip, otClock, otCclock, otClockFlip };
    TTranspose Transpose = otNone;
    bool HFlip = false;
    bool VFlip = false;
};

namespace {

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0) {
        return "error " + std::to_string(code);
    }
    return text;
}

// The input's duration in µs: the container's, else the stream's; 0 when neither is known.
std::int64_t durationOf(const AVFormatContext* input, const AVStream* stream) {
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0) {
        return input->duration;
    }
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        return av_rescale_q(stream->duration, stream->time_base, AVRational{1, AV_TIME_BASE});
    }
    return 0;
}

// Times past this (about 290 years, in µs) are taken as this: seeks and the steps back from them stay far
// from overflowing.
constexpr std::int64_t kLatestTime = std::int64_t{1} << 53;

// The input's start time in µs: the container's, else the earliest of its streams'; AV_NOPTS_VALUE when
// neither is known before the streams are analysed.
std::int64_t startOf(const AVFormatContext* input) {
    if (input->start_time != AV_NOPTS_VALUE) {
        return input->start_time;
    }
    std::int64_t start = AV_NOPTS_VALUE;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (stream->start_time != AV_NOPTS_VALUE) {
            const std::int64_t time =
                av_rescale_q(stream->start_time, stream->time_base, AVRational{1, AV_TIME_BASE});
            start = start == AV_NOPTS_VALUE ? time : std::min(start, time);
        }
    }
    return start;
}

// One picture's length in the stream's time base, from its frame rate; 0 when unknown.
std::int64_t frameTicksOf(const AVStream* stream) {
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) {
        rate = stream->r_frame_rate;
    }
    if (rate.num <= 0 || rate.den <= 0 || stream->time_base.num <= 0) {
        return 0;
    }
    return av_rescale_q(1, AVRational{rate.den, rate.num}, stream->time_base);
}

TOrientation orientationOf(const AVStream* stream) {
    TOrientation o;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const auto* m = reinterpret_cast<const std::int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
#pragma GCC diagnostic pop
    if (!m) {
        return o;
    }
    const double theta = GetRotation(nullptr, stream);
    if (std::fabs(theta - 90) < 1.0) {
        o.Transpose = m[3] > 0 ? TOrientation::otCclockFlip : TOrientation::otClock;
    } else if (std::fabs(theta - 180) < 1.0) {
        o.HFlip = m[0] < 0;
        o.VFlip = m[4] < 0;
    } else if (std::fabs(theta - 270) < 1.0) {
        o.Transpose = m[3] < 0 ? TOrientation::otClockFlip : TOrientation::otCclock;
    } else if (std::fabs(theta) < 1.0) {
        o.VFlip = m[4] < 0;
    }
    return o;
}

// A decoder context that frees itself; the thumbnailer opens one per file.
TCodecContextPtr openDecoder(const AVStream* stream) {
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) {
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(stream->codecpar->codec_id);
        throw Exception(std::string("the video cannot be decoded: no decoder for ") +
                        (descriptor ? descriptor->name : "this codec"));
    }
    TCodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) {
        throw Exception("the video cannot be decoded: out of memory");
    }
    codec->pkt_timebase = stream->time_base;
    // One picture per file: a single thread costs the least CPU, and the decoder honours the per-packet
    // skip_frame choice of DecodeNearest at once.
    codec->thread_count = 1;
    const int opened = avcodec_open2(codec.get(), decoder, nullptr);
    if (opened < 0) {
        throw Exception("the video cannot be decoded: " + errorText(opened));
    }
    return codec;
}

} // namespace

TThumbnailer::TThumbnailer() {
    LoadLibs();
    FBitmap = std::make_unique<TBitmap>();
    FPacket.reset(av_packet_alloc());
    FDecoded.reset(av_frame_alloc());
    FChosen.reset(av_frame_alloc());
    FScaled.reset(av_frame_alloc());
    if (!FPacket || !FDecoded || !FChosen || !FScaled) {
        throw Exception("Out of memory");
    }
}

TThumbnailer::~TThumbnailer() = default;

void TThumbnailer::SetSize(int value) {
    if (value < 1 || value > 16384) {
        throw Exception("Thumbnail size " + std::to_string(value) + " is outside 1..16384");
    }
    FSize = value;
}

int TThumbnailer::InterruptCallback(void* opaque) noexcept {
    auto* self = static_cast<TThumbnailer*>(opaque);
    return self->FReadTime != 0 && av_gettime_relative() - self->FReadTime > self->FReadTimeout ? 1 : 0;
}

void TThumbnailer::Take(const std::string& url, const TThumbnailPosition& position) {
    TMediaInputRequest request;
    request.Url = url;
    request.Interrupt = AVIOInterruptCB{InterruptCallback, this};
    TDictionary options;
    FReadTime = av_gettime_relative();
    TMediaInput opened = OpenMediaInput(request, options.Address());
    if (!opened.Input) {
        throw Exception("cannot open the input: " + errorText(opened.Error));
    }
    AVFormatContext* input = opened.Input.get();
    int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // A header that gives the duration and the picture's codec and size (MP4, Matroska) is all a thumbnail
    // needs; elsewhere (transport streams, raw streams, audio files' durations) the streams are analysed,
    // which decodes their first pictures.
    const bool described = index >= 0 && input->duration != AV_NOPTS_VALUE && input->duration > 0 &&
                           input->streams[index]->codecpar->codec_id != AV_CODEC_ID_NONE &&
                           input->streams[index]->codecpar->width > 0 &&
                           input->streams[index]->codecpar->height > 0;
    std::int64_t start = startOf(input);
    // Matroska gives no start time in its header: the first packets' time stamps do.
    const bool consumed = described && start == AV_NOPTS_VALUE;
    if (consumed) {
        start = FirstTimeStamp(input);
    }
    if (!described || start == AV_NOPTS_VALUE) {
        FReadTime = av_gettime_relative();
        const TEngineContextPtr context(init_ffmpeg_context());
        const int analysed = FindStreamInfo(input, context.get());
        if (analysed < 0) {
            throw Exception("cannot open the input: " + errorText(analysed));
        }
        index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        start = startOf(input);
    }
    start = start != AV_NOPTS_VALUE ? std::clamp(start, -kLatestTime, kLatestTime) : 0;
    if (index < 0) {
        throw Exception("no video stream");
    }
    AVStream* stream = input->streams[index];
    // The other streams' packets are not even read where the container lets them be skipped.
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (static_cast<int>(i) != index) {
            input->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    TCodecContextPtr codec = openDecoder(stream);
    av_frame_unref(FChosen.get());

    bool decoded = false;
    if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) && stream->attached_pic.size > 0) {
        decoded = DecodeAttached(codec.get(), &stream->attached_pic);
    } else {
        const std::int64_t duration = durationOf(input, stream);
        std::int64_t offset =
            position.Kind == TThumbnailPosition::tpShare
                ? std::llround(std::clamp(position.Share, 0.0, 1.0) * static_cast<double>(duration))
                : std::clamp<std::int64_t>(position.Time, 0, kLatestTime);
        if (duration > 0) {
            offset = std::min(offset, duration);
        }
        offset = std::min(offset, kLatestTime);
        const std::int64_t targetUs = start + offset;
        const std::int64_t target = av_rescale_q(targetUs, AVRational{1, AV_TIME_BASE}, stream->time_base);
        const std::int64_t frameTicks = frameTicksOf(stream);
        // A seek lands on a key frame before the target where the input has an index; elsewhere (transport
        // streams) on any packet before it, from where the next key frame may lie past the target: then
        // the seek goes back further, doubling the step, and at worst decoding starts at the beginning.
        TDecodeResult result = drNone;
        for (std::int64_t back = 0;; back = back == 0 ? AV_TIME_BASE : back * 2) {
            const std::int64_t seekTo = std::max(start, targetUs - back);
            const bool atStart = seekTo <= start;
            bool afterSeek = false;
            // Packets read for the start time are gone: the start is sought again.
            if (!atStart || back > 0 || consumed) {
                avcodec_flush_buffers(codec.get());
                FReadTime = av_gettime_relative();
                const bool sought = avformat_seek_file(input, -1, INT64_MIN, seekTo, seekTo, 0) >= 0;
                if (!sought && !atStart) {
                    continue; // nothing was read: the next try starts where this one would have
                }
                afterSeek = sought && !atStart;
            }
            result = DecodeNearest(input, codec.get(), index, target, frameTicks, afterSeek);
            if (result == drFound || atStart) {
                break;
            }
        }
        decoded = result == drFound;
        if (!decoded) {
            // An input that cannot seek back to its start (a single picture's demuxer, some streams) is
            // opened again and decoded from its beginning.
            TDictionary againOptions;
            FReadTime = av_gettime_relative();
            const TMediaInput again = OpenMediaInput(request, againOptions.Address());
            if (again.Input && index < static_cast<int>(again.Input->nb_streams)) {
                for (unsigned i = 0; i < again.Input->nb_streams; ++i) {
                    again.Input->streams[i]->discard =
                        static_cast<int>(i) != index ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
                }
                avcodec_flush_buffers(codec.get());
                decoded = DecodeNearest(again.Input.get(), codec.get(), index, target, frameTicks, false) ==
                          drFound;
            }
        }
    }
    if (!decoded) {
        throw Exception("no picture could be decoded");
    }
    ScaleChosen(orientationOf(stream));
    const std::int64_t pts = FChosen->best_effort_timestamp;
    FPictureTime =
        pts != AV_NOPTS_VALUE ? av_rescale_q(pts, stream->time_base, AVRational{1, AV_TIME_BASE}) - start : 0;
    av_frame_unref(FChosen.get());
}

std::int64_t TThumbnailer::FirstTimeStamp(AVFormatContext* input) {
    std::int64_t first = AV_NOPTS_VALUE;
    // The earliest presentation time among the first packets: B-pictures come after the pictures they
    // precede on screen, so not only the first packet counts.
    for (int count = 0; count < 32; ++count) {
        FReadTime = av_gettime_relative();
        if (av_read_frame(input, FPacket.get()) < 0) {
            break;
        }
        const AVStream* stream = input->streams[FPacket->stream_index];
        const std::int64_t time = FPacket->pts != AV_NOPTS_VALUE ? FPacket->pts : FPacket->dts;
        if (time != AV_NOPTS_VALUE) {
            const std::int64_t us = av_rescale_q(time, stream->time_base, AVRational{1, AV_TIME_BASE});
            first = first == AV_NOPTS_VALUE ? us : std::min(first, us);
        }
        av_packet_unref(FPacket.get());
    }
    return first;
}

bool TThumbnailer::DecodeAttached(AVCodecContext* codec, const AVPacket* picture) {
    if (avcodec_send_packet(codec, picture) < 0) {
        return false;
    }
    avcodec_send_packet(codec, nullptr);
    if (avcodec_receive_frame(codec, FDecoded.get()) != 0) {
        return false;
    }
    av_frame_move_ref(FChosen.get(), FDecoded.get());
    return true;
}

TThumbnailer::TDecodeResult TThumbnailer::DecodeNearest(AVFormatContext* input, AVCodecContext* codec,
                                                        int index, std::int64_t target,
                                                        std::int64_t frameTicks, bool afterSeek) {
    bool haveChosen = false;
    bool draining = false;
    // After a seek the first packets may depend on pictures before it; they are passed over up to a key
    // frame.
    bool waitKey = afterSeek;
    std::int64_t firstRetry = 0;
    for (;;) {
        // Every picture the decoder has is weighed before the next packet goes in.
        for (;;) {
            const int received = avcodec_receive_frame(codec, FDecoded.get());
            if (received == AVERROR_EOF) {
                return haveChosen ? drFound : drNone;
            }
            if (received < 0) {
                break;
            }
            const std::int64_t time = FDecoded->best_effort_timestamp;
            if (time == AV_NOPTS_VALUE || time >= target) {
                // The first picture at or past the target, or the one before it, whichever lies nearer.
                const std::int64_t before = haveChosen ? FChosen->best_effort_timestamp : AV_NOPTS_VALUE;
                if (!haveChosen || before == AV_NOPTS_VALUE || time == AV_NOPTS_VALUE ||
                    time - target < target - before) {
                    av_frame_unref(FChosen.get());
                    av_frame_move_ref(FChosen.get(), FDecoded.get());
                }
                av_frame_unref(FDecoded.get());
                return drFound;
            }
            av_frame_unref(FChosen.get());
            av_frame_move_ref(FChosen.get(), FDecoded.get());
            haveChosen = true;
        }
        if (draining) {
            return haveChosen ? drFound : drNone;
        }
        FReadTime = av_gettime_relative();
        const int read = av_read_frame(input, FPacket.get());
        if (read == AVERROR(EAGAIN)) {
            firstRetry = firstRetry == 0 ? FReadTime : firstRetry;
            if (FReadTime - firstRetry > FReadTimeout) {
                return haveChosen ? drFound : drNone;
            }
            av_usleep(10000);
            continue;
        }
        firstRetry = 0;
        if (read < 0) {
            // The end, or a read that failed: what the decoder holds back still counts.
            avcodec_send_packet(codec, nullptr);
            draining = true;
            continue;
        }
        if (FPacket->stream_index != index || (waitKey && !(FPacket->flags & AV_PKT_FLAG_KEY))) {
            av_packet_unref(FPacket.get());
            continue;
        }
        if (waitKey && FPacket->pts != AV_NOPTS_VALUE && FPacket->pts > target) {
            av_packet_unref(FPacket.get());
            return drOvershot;
        }
        waitKey = false;
        // Pictures two or more frame lengths before the target cannot be the nearest: only those that
        // others refer to are decoded.
        const std::int64_t pts = FPacket->pts;
        codec->skip_frame = frameTicks > 0 && pts != AV_NOPTS_VALUE && pts + 2 * frameTicks < target
                                ? AVDISCARD_NONREF
                                : AVDISCARD_DEFAULT;
        // A packet the decoder refuses (damaged data) is passed over; the next ones may still decode.
        avcodec_send_packet(codec, FPacket.get());
        av_packet_unref(FPacket.get());
    }
}

void TThumbnailer::ScaleChosen(const TOrientation& orientation) {
    const AVFrame* source = FChosen.get();
    // The displayed shape: the sample aspect ratio widens or narrows the stored picture.
    int displayWidth = source->width;
    if (source->sample_aspect_ratio.num > 0 && source->sample_aspect_ratio.den > 0) {
        displayWidth = static_cast<int>(std::clamp<std::int64_t>(
            av_rescale(source->width, source->sample_aspect_ratio.num, source->sample_aspect_ratio.den), 1,
            16384 * 8));
    }
    // The box is fitted to the turned picture; the stored one is scaled to the unturned size of that.
    const bool turned = orientation.Transpose != TOrientation::otNone;
    int shownWidth = FSize;
    int shownHeight = FSize;
    TAVProbe::FitBox(turned ? source->height : displayWidth, turned ? displayWidth : source->height,
                     shownWidth, shownHeight);
    const int width = turned ? shownHeight : shownWidth;
    const int height = turned ? shownWidth : shownHeight;
    const AVPixelFormat format = AV_PIX_FMT_BGR24;
    constexpr int align = 64;
    const int size = av_image_get_buffer_size(format, width, height, align);
    // The scaler's vector code may write a little past the last pixel of a row: one more row of room.
    std::uint8_t* buffer =
        size > 0 ? FScaledBuffer.Reserve(static_cast<std::size_t>(size) + FFALIGN(width, align) * 4 + 256)
                 : nullptr;
    if (!buffer) {
        throw Exception("Out of memory");
    }
    av_image_fill_arrays(FScaled->data, FScaled->linesize, buffer, format, width, height, align);
    FScaler.reset(sws_getCachedContext(FScaler.release(), source->width, source->height,
                                       static_cast<AVPixelFormat>(source->format), width, height, format,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!FScaler) {
        throw Exception("no picture could be decoded: cannot scale its pixel format");
    }
    sws_scale(FScaler.get(), source->data, source->linesize, 0, source->height, FScaled->data,
              FScaled->linesize);
    FBitmap->SetPixelFormat(TPixelFormat::pf24bit);
    FBitmap->SetSize(shownWidth, shownHeight);
    // Shown pixel (x, y) comes from scaled pixel (sx, sy).
    const std::uint8_t* scaled = FScaled->data[0];
    const std::ptrdiff_t stride = FScaled->linesize[0];
    for (int y = 0; y < shownHeight; ++y) {
        std::uint8_t* row = FBitmap->ScanLine(y);
        if (!turned && !orientation.HFlip) {
            const int sy = orientation.VFlip ? height - 1 - y : y;
            std::memcpy(row, scaled + sy * stride, static_cast<std::size_t>(width) * 3);
            continue;
        }
        for (int x = 0; x < shownWidth; ++x) {
            int sx = x;
            int sy = y;
            switch (orientation.Transpose) {
            case TOrientation::otCclockFlip:
                sx = y;
                sy = x;
                break;
            case TOrientation::otClock:
                sx = y;
                sy = height - 1 - x;
                break;
            case TOrientation::otCclock:
                sx = width - 1 - y;
                sy = x;
                break;
            case TOrientation::otClockFlip:
                sx = width - 1 - y;
                sy = height - 1 - x;
                break;
            case TOrientation::otNone:
                sx = orientation.HFlip ? width - 1 - x : x;
                sy = orientation.VFlip ? height - 1 - y : y;
                break;
            }
            std::memcpy(row + x * 3, scaled + sy * stride + sx * 3, 3);
        }
    }
}

} // namespace quorvex
