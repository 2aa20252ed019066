/*
 * Decodes single pictures of one stream from an input the caller positions, and converts them with
 * a cached scaler into a frame owned by the grabber. Open allocates the decoder, frame, packet and
 * scaled frame, and keeps them only if every step succeeds. Next pumps packets from av_read_frame
 * into the decoder until a picture arrives, and Flush drops decoder state after a seek. Scale
 * reads Frame() and writes into a buffer that PrepareTarget reallocates only when size or format
 * change.
 */
#include "binding/TFrameGrabber.h"

#include "platform/Exception.h"

namespace quorvex {

bool TFrameGrabber::Open(AVFormatContext* input, int index) {
    // Closing first means a failed Open leaves nothing held, and the locals free their own
    // allocations on return.
    Close();
    if (!input || index < 0 || index >= static_cast<int>(input->nb_streams)) {
        return false;
    }
    const AVStream* stream = input->streams[index];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    TCodecContextPtr codec(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    TFramePtr frame(av_frame_alloc());
    TPacketPtr packet(av_packet_alloc());
    TFramePtr scaled(av_frame_alloc());
    if (!codec || !frame || !packet || !scaled ||
        avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) {
        return false;
    }
    // The decoder interprets packet timestamps in the stream's time base.
    codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        return false;
    }
    FInput = input;
    FIndex = index;
    FCodec = std::move(codec);
    FFrame = std::move(frame);
    FPacket = std::move(packet);
    FScaled = std::move(scaled);
    return true;
}

void TFrameGrabber::Close() {
    FScaler.reset();
    FScaledBuffer.reset();
    FScaled.reset();
    FPacket.reset();
    FFrame.reset();
    FCodec.reset();
    FInput = nullptr;
    FIndex = -1;
    FDraining = false;
    FReadSinceOpen = false;
}

void TFrameGrabber::Flush() {
    if (FCodec) {
        avcodec_flush_buffers(FCodec.get());
    }
    FDraining = false;
}

TFrameGrabber::TResult TFrameGrabber::Next(std::int64_t retryLimit, std::int64_t& readStart) {
    if (!FCodec) {
        return grError;
    }
    std::int64_t firstRetry = 0;
    for (;;) {
        const int received = avcodec_receive_frame(FCodec.get(), FFrame.get());
        if (received == 0) {
            return grFrame;
        }
        if (received != AVERROR(EAGAIN)) {
            return received == AVERROR_EOF ? grEnd : grError;
        }
        readStart = av_gettime_relative();
        const int read = av_read_frame(FInput, FPacket.get());
        FReadSinceOpen = true;
        if (read == AVERROR(EAGAIN)) {
            // The first EAGAIN starts the clock; with a retryLimit of 500000 the loop gives up
            // after about 50 sleeps of 10 ms.
            if (firstRetry == 0) {
                firstRetry = readStart;
            } else if (readStart - firstRetry > retryLimit) {
                return grError;
            }
            av_usleep(10000);
            continue;
        }
        firstRetry = 0;
        if (read == AVERROR_EOF) {
            // The pictures the decoder still holds (a cover picture, the reordering delay) come out first.
            if (FDraining) {
                return grEnd;
            }
            avcodec_send_packet(FCodec.get(), nullptr);
            FDraining = true;
            continue;
        }
        if (read < 0) {
            return grError;
        }
        // Packets of other streams, and any packet read while draining, are released without
        // reaching the decoder.
        if (FPacket->stream_index == FIndex && !FDraining) {
            const int sent = avcodec_send_packet(FCodec.get(), FPacket.get());
            // EAGAIN and EOF from the decoder are not treated as failures; the packet is released
            // either way.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) {
                av_packet_unref(FPacket.get());
                throw Exception("Error sending a packet for decoding");
            }
        }
        av_packet_unref(FPacket.get());
    }
}

bool TFrameGrabber::PrepareTarget(int width, int height, AVPixelFormat format) {
    // An existing buffer of the same size and format is reused as it is.
    if (FScaledBuffer && FScaled->width == width && FScaled->height == height && FScaled->format == format) {
        return true;
    }
    FScaledBuffer.reset();
    // A zeroed size marks the target as unprepared until the new buffer has been filled in.
    FScaled->width = FScaled->height = 0;
    constexpr int align = 64;
    const int size =
        av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr) >= 0
            ? av_image_get_buffer_size(format, width, height, align)
            : -1;
    if (size < 1) {
        return false;
    }
    // The scaler's vector code may write a little past the last pixel of a row: one more padded row of room.
    const std::size_t padding = static_cast<std::size_t>(FFALIGN(width, align)) * 4 + 256;
    FScaledBuffer.reset(static_cast<std::uint8_t*>(av_mallocz(static_cast<std::size_t>(size) + padding)));
    if (!FScaledBuffer) {
        return false;
    }
    av_image_fill_arrays(FScaled->data, FScaled->linesize, FScaledBuffer.get(), format, width, height, align);
    FScaled->width = width;
    FScaled->height = height;
    FScaled->format = format;
    return true;
}

const AVFrame* TFrameGrabber::Scale(int width, int height, AVPixelFormat format, int swsFlags,
                                    bool bottomUp) {
    AVFrame* source = FFrame.get();
    const AVPixFmtDescriptor* desc =
        source ? av_pix_fmt_desc_get(static_cast<AVPixelFormat>(source->format)) : nullptr;
    // Frames held in hardware surfaces are refused.
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL) || !PrepareTarget(width, height, format)) {
        return nullptr;
    }
    // The scaler follows the frame, which may change size or format mid-stream.
    FScaler.reset(sws_getCachedContext(FScaler.release(), source->width, source->height,
                                       static_cast<AVPixelFormat>(source->format), width, height, format,
                                       swsFlags, nullptr, nullptr, nullptr));
    if (!FScaler) {
        return nullptr;
    }
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    // In palette formats the second plane is the palette, so only the first plane is flipped.
    const int planeCount = (desc->flags & AV_PIX_FMT_FLAG_PAL) ? 1 : 4;
    for (int i = 0; i < 4; ++i) {
        planes[i] = source->data[i];
        strides[i] = source->linesize[i];
        if (bottomUp && i < planeCount && planes[i]) {
            // Each plane is read from its own last row upwards.
            const bool chroma = (i == 1 || i == 2) && desc->nb_components > 2;
            // Chroma heights round up: a 481-row frame with log2_chroma_h 1 has 241 chroma rows.
            const int rows = chroma ? -((-source->height) >> desc->log2_chroma_h) : source->height;
            // Pointing at the last row with a negated stride makes the scaler walk the plane
            // upwards.
            planes[i] += static_cast<std::ptrdiff_t>(strides[i]) * (rows - 1);
            strides[i] = -strides[i];
        }
    }
    sws_scale(FScaler.get(), planes, strides, 0, source->height, FScaled->data, FScaled->linesize);
    return FScaled.get();
}

} // namespace quorvex
