/*
 * Opens a media input, describes its main video and audio streams, and decodes single video frames
 * into scaled thumbnails through TFrameGrabber. SetActive(true) runs ProbeFile, which opens the
 * input, finds stream info and takes stream properties. It then works out start, end and duration,
 * and with poFirstPicture seeks and decodes the first picture; every failing path calls CloseFile,
 * so nothing stays half-open. SetTimeStamp and NextFrame then move through the video: SeekFrame
 * seeks and then decodes, and Present scales the grabbed frame and updates TimeStamp. FReadTime,
 * stamped before blocking calls, lets InterruptCallback abort reads that stall longer than
 * FReadTimeout.
 */
#include "probe/TAVProbe.h"

#include "binding/AVHelpers.h"
#include "binding/EntryPoints.h"
#include "binding/OpenMediaInput.h"
#include "binding/avlib.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "platform/TBitmap.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <cmath>
#include <cstring>

namespace quorvex {

namespace {

// Both values are converted to long long at the call, so %lld matches any integer argument; a
// format with one directive leaves b unused. Text longer than 127 characters is cut.
std::string format(const char* fmt, long long a, long long b = 0) {
    char text[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, fmt, a, b);
#pragma GCC diagnostic pop
    return text;
}

} // namespace

// The pixel format is fixed here: YUV 4:2:0 for Frame, or BGR24, which SaveAsBmp copies into the
// bitmap.
TAVProbe::TAVProbe(bool Yuv) : FYuv(Yuv), FPixFormat(Yuv ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGR24) {
    LoadLibs();
    FBitmap = std::make_unique<TBitmap>();
}

TAVProbe::~TAVProbe() = default;

// Example: a 1920 × 1080 picture in a 320 × 240 box is landscape, so h = 320 × 1080 / 1920 = 180,
// giving 320 × 180. A 1080 × 1920 picture gives w = 240 × 1080 / 1920 = 135, giving 135 × 240. The
// product is taken in 64 bits to avoid int overflow. With an unknown picture size the box is only
// raised to at least 1.
void TAVProbe::FitBox(int W, int H, int& w, int& h) {
    if (W <= 0 || H <= 0) {
        w = std::max(w, 1);
        h = std::max(h, 1);
        return;
    }
    if (W > H) {
        h = static_cast<int>(static_cast<std::int64_t>(w) * H / W);
    } else {
        w = static_cast<int>(static_cast<std::int64_t>(h) * W / H);
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
}

int TAVProbe::InterruptCallback(void* opaque) noexcept {
    auto* probe = static_cast<TAVProbe*>(opaque);
    // Returning 1 makes FFmpeg abort the blocking call. FReadTime 0 turns the check off.
    return probe->FReadTime != 0 && av_gettime_relative() - probe->FReadTime > probe->FReadTimeout ? 1 : 0;
}

void TAVProbe::SetActive(bool value) {
    // Setting the current value again does nothing, so an active probe is not reopened.
    if (value == FActive) {
        return;
    }
    FEof = false;
    if (value) {
        // A failed opening returns before FActive changes; an exception from ProbeFile also leaves
        // it false.
        if (!ProbeFile()) {
            return;
        }
    } else if (fmt_ctx) {
        CloseFile();
    }
    FActive = value;
}

bool TAVProbe::ProbeFile() {
    // Anything a failed opening made is released before returning.
    CloseFile();
    FContext.reset(init_ffmpeg_context());
    if (!FContext) {
        return false;
    }
    TMediaInputRequest request;
    request.Url = FFileName;
    request.Format = Trim(FInputFormat);
    request.Interrupt = AVIOInterruptCB{InterruptCallback, this};
    // Stamped before opening, so the time-out also covers the opening itself.
    FReadTime = av_gettime_relative();
    try {
        fmt_ctx = OpenMediaInput(request, &FContext->format_opts).Input;
    } catch (...) {
        CloseFile();
        throw;
    }
    if (!fmt_ctx) {
        CloseFile();
        return false;
    }
    FFormat = fmt_ctx->iformat->name;
    int ret;
    try {
        // An exception while finding stream info counts as a failed opening (false), not as a
        // throw.
        ret = FindStreamInfo(fmt_ctx.get(), FContext.get());
    } catch (const Exception&) {
        ret = -1;
    }
    if (ret < 0) {
        CloseFile();
        return false;
    }

    try {
        FHasVideo = false;
        FHasAudio = false;
        FVideoDecoderError.clear();
        FAudioDecoderError.clear();
        // A negative result (no video stream) is kept as it is; the code below tests for >= 0.
        FVideoStream = av_find_best_stream(fmt_ctx.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        FStreamCount = static_cast<int>(fmt_ctx->nb_streams);
        // Describing only, a stream that cannot be decoded is described from its parameters.
        auto check = [this](AVStream* stream, std::string& error) {
            // With poFirstPicture a decoder failure throws. It is caught below, the input is
            // closed, and the exception is rethrown. Otherwise the message goes into the error
            // string and the properties come from the parameters with an empty decoder name.
            if (FOpening == TProbeOpening::poFirstPicture) {
                CheckCodecOfStream(stream);
                return;
            }
            std::string codecName;
            try {
                codecName = OpenDecoderOf(stream);
            } catch (const Exception& e) {
                error = e.Message();
            }
            TakeStreamProperties(stream, codecName);
        };
        if (FVideoStream >= 0) {
            FHasVideo = true;
            check(fmt_ctx->streams[FVideoStream], FVideoDecoderError);
        }
        // Passing the video stream as the related stream prefers audio that belongs with it.
        FAudioStream = av_find_best_stream(fmt_ctx.get(), AVMEDIA_TYPE_AUDIO, -1, FVideoStream, nullptr, 0);
        if (FAudioStream >= 0) {
            FHasAudio = true;
            check(fmt_ctx->streams[FAudioStream], FAudioDecoderError);
        }
    } catch (...) {
        CloseFile();
        throw;
    }

    if (fmt_ctx->start_time != AV_NOPTS_VALUE) {
        FStartTime = fmt_ctx->start_time;
    }
    // An input without a known duration reports 0 rather than FFmpeg's "no value" marker.
    const std::int64_t duration = fmt_ctx->duration != AV_NOPTS_VALUE ? fmt_ctx->duration : 0;
    // FFmpeg's durations are in µs. Example: start 1400000 and duration 10000000 give Duration
    // 10.0 s and EndTime 11400000.
    FDuration = static_cast<double>(duration) / 1000000.0;
    FEndTime = FStartTime + duration;

    if (FVideoStream >= 0) {
        FRotation = GetRotation(nullptr, fmt_ctx->streams[FVideoStream]);
        if (FGrabber.Open(fmt_ctx.get(), FVideoStream)) {
            const AVCodecContext* codec = FGrabber.Codec();
            // A zero box side takes the decoded size; FitBox then shrinks one side to keep the
            // aspect ratio.
            FPictureWidth = FThumbnailWidth > 0 ? FThumbnailWidth : codec->width;
            FPictureHeight = FThumbnailHeight > 0 ? FThumbnailHeight : codec->height;
            FitBox(codec->width, codec->height, FPictureWidth, FPictureHeight);
            // When the size check fails, FDecoding stays false, and NextFrame reads to the end
            // instead of decoding.
            FDecoding = av_image_check_size(static_cast<unsigned>(FPictureWidth),
                                            static_cast<unsigned>(FPictureHeight), 0, nullptr) >= 0;
            if (FDecoding && FOpening == TProbeOpening::poFirstPicture) {
                try {
                    SeekFrame();
                } catch (...) {
                    // The probe stays inactive and holds nothing, as for any failed opening.
                    CloseFile();
                    throw;
                }
            }
        }
    }
    return true;
}

void TAVProbe::CheckCodecOfStream(AVStream* stream) {
    TakeStreamProperties(stream, OpenDecoderOf(stream));
}

std::string TAVProbe::OpenDecoderOf(AVStream* stream) {
    AVCodecParameters* par = stream->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        throw Exception(
            format("Unsupported codec(id=%lld) for input stream %lld", par->codec_id, stream->index));
    }
    // The decoder is opened only to prove it works. The context is released when the function
    // returns.
    TCodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), par) < 0 ||
        avcodec_open2(context.get(), codec, nullptr) < 0) {
        throw Exception(format("Error while opening codec for input stream %lld", stream->index));
    }
    return codec->name;
}

void TAVProbe::TakeStreamProperties(AVStream* stream, const std::string& codecName) {
    const AVCodecParameters* par = stream->codecpar;
    switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        FVideoEncoderName = codecName;
        FVideoWidth = par->width;
        FVideoHeight = par->height;
        // The bit rate is clamped into int; an unknown or negative value becomes 0.
        FVideoBitrate =
            static_cast<int>(std::clamp<std::int64_t>(par->bit_rate, 0, std::numeric_limits<int>::max()));
        // A zero denominator gives 0 instead of dividing by it.
        FVideoFrameRate = stream->r_frame_rate.den ? av_q2d(stream->r_frame_rate) : 0.0;
        break;
    case AVMEDIA_TYPE_AUDIO: {
        FAudioEncoderName = codecName;
        FSampleRate = par->sample_rate;
        FChannels = par->ch_layout.nb_channels;
        FBytePerSample = av_get_bytes_per_sample(static_cast<AVSampleFormat>(par->format));
        // Bits per sample is non-zero only for codecs with a fixed sample size, such as PCM.
        // Example: 48000 Hz × 2 channels × 16 bits = 1536000. Other codecs take the header's bit
        // rate.
        int bits = av_get_bits_per_sample(par->codec_id);
        // Rates and counts come from the file's header: the product is taken in 64 bits and saturated.
        const std::int64_t rate =
            bits != 0 ? static_cast<std::int64_t>(FSampleRate) * FChannels * bits : par->bit_rate;
        FAudioBitrate = static_cast<int>(std::clamp<std::int64_t>(rate, 0, std::numeric_limits<int>::max()));
        break;
    }
    default:
        // Only video and audio streams are described; any other type throws.
        throw Exception(format("Unexpected stream type for input stream %lld", stream->index));
    }
}

void TAVProbe::SetTimeStamp(std::int64_t value) {
    if (!FActive || value < 0 || value > FEndTime) {
        return;
    }
    // TimeStamp takes the requested value even if the seek below fails.
    FTimeStamp = value;
    SeekFrame();
}

void TAVProbe::SeekFrame() {
    if (!fmt_ctx || !FDecoding) {
        return;
    }
    // An absolute time in µs, matching the -1 stream index of avformat_seek_file.
    const std::int64_t target = FStartTime + FTimeStamp;
    // Right after opening the input is at its start already; later, position 0 needs a seek too.
    if (target != 0 || FGrabber.ReadSinceOpen()) {
        // The upper bound is the end of the input, so any target inside it can be reached.
        int ret = avformat_seek_file(fmt_ctx.get(), -1, INT64_MIN, target, std::min(FEndTime, target), 0);
        if (ret < 0) {
            return;
        }
        FGrabber.Flush();
    }
    NextFrame();
}

bool TAVProbe::Present() {
    // The picture is scaled to the fitted thumbnail size. The returned frame belongs to the
    // grabber and is only pointed to.
    AVFrame* picture = const_cast<AVFrame*>(FGrabber.Scale(
        FPictureWidth, FPictureHeight, static_cast<AVPixelFormat>(FPixFormat), SWS_BILINEAR, false));
    if (!picture) {
        return false;
    }
    FPicture = picture;
    if (!FYuv) {
        SaveAsBmp(picture, picture->width, picture->height);
    }
    const std::int64_t pts = FGrabber.Frame()->best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE) {
        // Relative to the start time, like the values SetTimeStamp takes.
        AVRational tb = fmt_ctx->streams[FVideoStream]->time_base;
        // Example: pts 90000 in a 1/90000 time base is 1000000 µs. With start 0, TimeStamp becomes
        // 1000000 (truncated, not rounded).
        FTimeStamp =
            static_cast<std::int64_t>(static_cast<double>(pts) * av_q2d(tb) * 1000000.0) - FStartTime;
    }
    return true;
}

void TAVProbe::NextFrame() {
    if (!fmt_ctx) {
        return;
    }
    if (!FDecoding) {
        ReadToTheEnd();
        return;
    }
    for (;;) {
        const TFrameGrabber::TResult result = FGrabber.Next(FReadTimeout, FReadTime);
        // A frame that cannot be scaled is skipped and the next one is grabbed. At the end, Eof is
        // set; any other result returns with nothing changed.
        if (result == TFrameGrabber::grFrame) {
            if (Present()) {
                return;
            }
            continue;
        }
        if (result == TFrameGrabber::grEnd) {
            // TimeStamp becomes the duration, or stays where it was when the duration is unknown.
            FTimeStamp = fmt_ctx->duration != AV_NOPTS_VALUE ? fmt_ctx->duration : FTimeStamp;
            FEof = true;
        }
        return;
    }
}

void TAVProbe::ReadToTheEnd() {
    TPacketPtr packet(av_packet_alloc());
    if (!packet) {
        return;
    }
    // firstRetry holds the time of the first EAGAIN in a run and is cleared by any other result.
    // With the 30 s time-out and 10 ms sleeps, that is about 3000 retries.
    std::int64_t firstRetry = 0;
    for (;;) {
        FReadTime = av_gettime_relative();
        const int ret = av_read_frame(fmt_ctx.get(), packet.get());
        // The packet's contents are not used; reading only advances to the end and sets Eof.
        av_packet_unref(packet.get());
        if (ret == AVERROR(EAGAIN)) {
            // A source with nothing to give yet: retry, but not for longer than the read time-out.
            firstRetry = firstRetry == 0 ? FReadTime : firstRetry;
            if (FReadTime - firstRetry > FReadTimeout) {
                return;
            }
            av_usleep(10000);
            continue;
        }
        firstRetry = 0;
        if (ret == AVERROR_EOF) {
            FTimeStamp = fmt_ctx->duration != AV_NOPTS_VALUE ? fmt_ctx->duration : FTimeStamp;
            FEof = true;
        }
        // Other errors stop without setting Eof; a successful read continues the loop.
        if (ret < 0) {
            return;
        }
    }
}

void TAVProbe::SaveAsBmp(AVFrame* frame, int width, int height) {
    FBitmap->SetPixelFormat(TPixelFormat::pf24bit);
    FBitmap->SetSize(width, height);
    FBitmap->FillColor(0);
    // Three bytes per BGR24 pixel. Rows are read with linesize as the stride, which can exceed the
    // row width.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    for (int row = 0; row < height; ++row) {
        std::memcpy(FBitmap->ScanLine(row),
                    frame->data[0] + static_cast<std::ptrdiff_t>(row) * frame->linesize[0], rowBytes);
    }
}

void TAVProbe::CloseFile() {
    // FPicture points into the grabber's memory and is cleared first. The grabber is closed before
    // the input it was opened on.
    FPicture = nullptr;
    FDecoding = false;
    FGrabber.Close();
    fmt_ctx.reset();
    FContext.reset();
}

int TAVProbe::GetChapterCount() const {
    // Zero while inactive, so CheckIndex then rejects every index.
    return FActive && fmt_ctx ? static_cast<int>(fmt_ctx->nb_chapters) : 0;
}

void TAVProbe::CheckIndex(int Index) const {
    if (Index < 0 || Index >= GetChapterCount()) {
        throw Exception("Index out of range");
    }
}

std::int64_t TAVProbe::GetChapterStart(int Index) const {
    CheckIndex(Index);
    const AVChapter* chapter = fmt_ctx->chapters[Index];
    // Converts the chapter's own time base to µs, rounded to nearest and not shifted by StartTime.
    // Example: time base 1/1000 with start 2500 gives 2500000.
    return static_cast<std::int64_t>(
        std::nearbyint(av_q2d(chapter->time_base) * static_cast<double>(chapter->start) * 1000000.0));
}

std::int64_t TAVProbe::GetChapterEnd(int Index) const {
    CheckIndex(Index);
    const AVChapter* chapter = fmt_ctx->chapters[Index];
    return static_cast<std::int64_t>(
        std::nearbyint(av_q2d(chapter->time_base) * static_cast<double>(chapter->end) * 1000000.0));
}

std::string TAVProbe::GetChapterTitle(int Index) const {
    CheckIndex(Index);
    // The title comes from the index alone, not from the file's metadata.
    return "track " + std::to_string(Index + 1);
}

} // namespace quorvex
