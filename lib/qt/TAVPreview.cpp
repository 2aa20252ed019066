#include "qt/TAVPreview.h"

#include "binding/AVHelpers.h"
#include "binding/EntryPoints.h"
#include "binding/avlib.h"
#include "platform/Exception.h"
#include "binding/FFPtr.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace quorvex {

TAVPreview::TAVPreview(QWidget* parent)
    : QWidget(parent), TComponent(nullptr), FBitmap(std::make_unique<TBitmap>()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (!IsDesigning()) {
        LoadLibs();
        Fpacket.reset(av_packet_alloc());
        if (!Fpacket) {
            throw Exception("alloc frame failed!");
        }
    }
}

TAVPreview::~TAVPreview() = default;

void TAVPreview::SetInputFile(const std::string& value) {
    FInputFile = value;
    if (FActive) {
        CloseFile();
        FActive = false;
        update();
    }
}

void TAVPreview::SetActive(bool value) {
    if (value == FActive) {
        return;
    }
    if (!value) {
        CloseFile();
        FActive = false;
        update();
        return;
    }
    if (IsDesigning()) {
        ErrorDlg("You can only set active=true at runtime!");
        return;
    }
    PreviewImage();
}

void TAVPreview::Settimestamp(double value) {
    if (!FActive || std::isnan(value)) {
        return;
    }
    // Checked before the conversion, which a value far beyond the stream could overflow.
    if (value > FDuration) {
        ErrorDlg("timestamp can not be large than stream duration!");
        return;
    }
    const auto t = static_cast<std::int64_t>(std::trunc(std::max(value, -1e12) * 1000000.0));
    if (t == Ftimestamp) {
        return;
    }
    Ftimestamp = t;
    SeekFrame();
}

bool TAVPreview::PreviewImage() {
    // An input left open by an earlier opening that decoded no frame is closed before reopening.
    CloseFile();
    if (OpenFile()) {
        SeekFrame();
        return true;
    }
    CloseFile();
    return false;
}

bool TAVPreview::OpenFile() {
    FErrorMessage.clear();
    LoadLibs();
    if (!Fpacket) {
        Fpacket.reset(av_packet_alloc());
    }
    TDictionary options;
    AVFormatContext* input = nullptr;
    const int opened = qv_open_input(&input, FInputFile.c_str(), nullptr, options.Address());
    ic.reset(input);
    if (opened != 0) {
        FErrorMessage = "Can not open the file " + FInputFile;
        return false;
    }
    if (avformat_find_stream_info(ic.get(), nullptr) < 0) {
        FErrorMessage = "Find Stream Information failed!";
        return false;
    }
    videoStream = av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    FDuration = static_cast<double>(ic->duration) / 1000000.0;
    if (videoStream < 0) {
        FErrorMessage = "Find Video Stream Information failed!";
        return false;
    }
    AVStream* stream = ic->streams[videoStream];
    FFrameRate = av_q2d(stream->r_frame_rate);
    pCodec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (pCodec) {
        pCodecCtx.reset(avcodec_alloc_context3(pCodec));
    }
    if (!pCodec || !pCodecCtx) {
        FErrorMessage = "decoder find failed!";
        return false;
    }
    TDictionary codecOptions;
    int opened_codec = avcodec_parameters_to_context(pCodecCtx.get(), stream->codecpar);
    if (opened_codec >= 0) {
        opened_codec = avcodec_open2(pCodecCtx.get(), pCodec, codecOptions.Address());
    }
    if (opened_codec < 0) {
        FErrorMessage = "decoder open failed!";
        return false;
    }
    pFrame.reset(av_frame_alloc());
    pFrameRGB.reset(av_frame_alloc());
    if (!pFrame || !pFrameRGB) {
        FErrorMessage = "alloc frame failed!";
        return false;
    }
    if (pCodecCtx->width > 0 && pCodecCtx->height > 0) {
        const int size = av_image_get_buffer_size(AV_PIX_FMT_BGRA, pCodecCtx->width, pCodecCtx->height, 1);
        buf_to_free.reset(size > 0 ? static_cast<std::uint8_t*>(av_malloc(static_cast<std::size_t>(size)))
                                   : nullptr);
        if (!buf_to_free) {
            FErrorMessage = "buffer alloc failed!";
            return false;
        }
        av_image_fill_arrays(pFrameRGB->data, pFrameRGB->linesize, buf_to_free.get(), AV_PIX_FMT_BGRA,
                             pCodecCtx->width, pCodecCtx->height, 1);
        FScaleWidth = pCodecCtx->width;
        FScaleHeight = pCodecCtx->height;
    }
    av_pix_fmt_get_chroma_sub_sample(pCodecCtx->pix_fmt, &FHSub, &FVSub);
    if (buf_to_free && pCodecCtx->pix_fmt != AV_PIX_FMT_NONE) {
        // A decoder that learns its format or size only from the first frame gets its scaler then.
        pSwsCtx.reset(sws_getContext(pCodecCtx->width, pCodecCtx->height, pCodecCtx->pix_fmt,
                                     pCodecCtx->width, pCodecCtx->height, AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr));
        FScaleFormat = pSwsCtx ? pCodecCtx->pix_fmt : -1;
    }
    if (ic->start_time != AV_NOPTS_VALUE) {
        FStartTime = ic->start_time;
    }
    FReadSinceOpen = false;
    return true;
}

void TAVPreview::SeekFrame() {
    Ftimestamp += FStartTime;
    // Reading resumes at the start of a fresh input; anywhere else time 0 needs a real seek too.
    if (Ftimestamp != 0 || FReadSinceOpen) {
        ret = av_seek_frame(ic.get(), -1, Ftimestamp, AVSEEK_FLAG_BACKWARD);
        if (ret < 0) {
            return;
        }
    }
    // Pictures still held by the decoder belong to the old position.
    avcodec_flush_buffers(pCodecCtx.get());
    NextFrame();
}

bool TAVPreview::PrepareScaler(int width, int height, int format) {
    if (pSwsCtx && buf_to_free && width == FScaleWidth && height == FScaleHeight && format == FScaleFormat) {
        return true;
    }
    pSwsCtx.reset();
    buf_to_free.reset();
    FScaleFormat = -1;
    const int size = av_image_get_buffer_size(AV_PIX_FMT_BGRA, width, height, 1);
    if (size <= 0) {
        return false;
    }
    buf_to_free.reset(static_cast<std::uint8_t*>(av_malloc(static_cast<std::size_t>(size))));
    if (!buf_to_free) {
        return false;
    }
    av_image_fill_arrays(pFrameRGB->data, pFrameRGB->linesize, buf_to_free.get(), AV_PIX_FMT_BGRA, width,
                         height, 1);
    pSwsCtx.reset(sws_getContext(width, height, static_cast<AVPixelFormat>(format), width, height,
                                 AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!pSwsCtx) {
        return false;
    }
    FScaleWidth = width;
    FScaleHeight = height;
    FScaleFormat = format;
    av_pix_fmt_get_chroma_sub_sample(static_cast<AVPixelFormat>(format), &FHSub, &FVSub);
    return true;
}

void TAVPreview::ShowFrame() {
    const int w = pFrame->width;
    const int h = pFrame->height;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pFrame->format));
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL) || !PrepareScaler(w, h, pFrame->format)) {
        return; // a picture that cannot be converted leaves the shown one in place
    }
    // Turn the picture upside down in place (each plane starts at its own last row); copied into the
    // bottom-up bitmap below it is upright again.
    const int planes = (desc->flags & AV_PIX_FMT_FLAG_PAL) ? 1 : 4;
    for (int i = 0; i < planes && pFrame->data[i]; ++i) {
        const bool chroma = (i == 1 || i == 2) && desc->nb_components > 2;
        const int rows = chroma ? -((-h) >> FVSub) : h;
        pFrame->data[i] += static_cast<std::ptrdiff_t>(pFrame->linesize[i]) * (rows - 1);
        pFrame->linesize[i] = -pFrame->linesize[i];
    }
    sws_scale(pSwsCtx.get(), pFrame->data, pFrame->linesize, 0, h, pFrameRGB->data, pFrameRGB->linesize);
    SaveAsBmp(pFrameRGB.get(), w, h);
    const std::int64_t pts = pFrame->pts != AV_NOPTS_VALUE ? pFrame->pts : pFrame->best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE) {
        Ftimestamp = static_cast<std::int64_t>(
            std::trunc(static_cast<double>(pts) * av_q2d(ic->streams[videoStream]->time_base) * 1000000.0));
    }
    FActive = true;
    update();
}

void TAVPreview::SaveAsBmp(const AVFrame* frame, int width, int height) {
    FBitmap->SetPixelFormat(TPixelFormat::pf32bit);
    FBitmap->SetSize(width, height);
    std::memcpy(FBitmap->Bits(), frame->data[0],
                static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
}

void TAVPreview::NextFrame() {
    if (!ic || !pCodecCtx || !pFrame || !Fpacket) {
        return;
    }
    for (;;) {
        const int received = avcodec_receive_frame(pCodecCtx.get(), pFrame.get());
        if (received == 0) {
            ShowFrame();
            av_frame_unref(pFrame.get());
            return;
        }
        if (received != AVERROR(EAGAIN)) {
            return; // drained to the end (or a decoder error): the last frame stays
        }
        int read = av_read_frame(ic.get(), Fpacket.get());
        while (read == AVERROR(EAGAIN)) {
            read = av_read_frame(ic.get(), Fpacket.get());
        }
        FReadSinceOpen = true;
        if (read < 0) {
            // The end of the input: the decoder gives up the pictures it still holds.
            if (avcodec_send_packet(pCodecCtx.get(), nullptr) < 0) {
                return;
            }
            continue;
        }
        if (Fpacket->stream_index == videoStream) {
            const int sent = avcodec_send_packet(pCodecCtx.get(), Fpacket.get());
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) {
                av_packet_unref(Fpacket.get());
                throw Exception("Error sending a packet for decoding");
            }
        }
        av_packet_unref(Fpacket.get());
    }
}

void TAVPreview::CloseFile() {
    pSwsCtx.reset();
    pFrame.reset();
    pFrameRGB.reset();
    pCodecCtx.reset();
    pCodec = nullptr;
    ic.reset();
    buf_to_free.reset();
    FScaleWidth = FScaleHeight = 0;
    FScaleFormat = -1;
    videoStream = -1;
    FStartTime = 0;
    FActive = false;
    Ftimestamp = 0;
}

void TAVPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (FActive && !FBitmap->Empty()) {
        // The bitmap keeps its bottom row first.
        const QImage bottomUp(FBitmap->Bits(), FBitmap->Width(), FBitmap->Height(), FBitmap->RowStride(),
                              QImage::Format_RGB32);
        painter.drawImage(rect(), bottomUp.mirrored(false, true));
    } else {
        painter.fillRect(rect(), Qt::black);
    }
}

} // namespace quorvex
