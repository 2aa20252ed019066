#include "qt/TAVPreview.h"

#include "binding/AVHelpers.h"
#include "binding/EntryPoints.h"
#include "binding/OpenMediaInput.h"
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
    }
}

TAVPreview::~TAVPreview() = default;

int TAVPreview::InterruptCallback(void* opaque) noexcept {
    const auto* preview = static_cast<const TAVPreview*>(opaque);
    return preview->FReadTime != 0 && av_gettime_relative() - preview->FReadTime > preview->FReadTimeout ? 1
                                                                                                         : 0;
}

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
    TMediaInputRequest request;
    request.Url = FInputFile;
    request.Interrupt = AVIOInterruptCB{InterruptCallback, this};
    FReadTime = av_gettime_relative();
    ic = OpenMediaInput(request, nullptr).Input;
    if (!ic) {
        FErrorMessage = "Can not open the file " + FInputFile;
        return false;
    }
    FReadTime = av_gettime_relative();
    if (FindStreamInfo(ic.get(), nullptr) < 0) {
        FErrorMessage = "Find Stream Information failed!";
        return false;
    }
    videoStream = av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    FDuration = static_cast<double>(ic->duration) / 1000000.0;
    if (videoStream < 0) {
        FErrorMessage = "Find Video Stream Information failed!";
        return false;
    }
    if (!FGrabber.Open(ic.get(), videoStream)) {
        FErrorMessage = "decoder open failed!";
        return false;
    }
    if (ic->start_time != AV_NOPTS_VALUE) {
        FStartTime = ic->start_time;
    }
    return true;
}

void TAVPreview::SeekFrame() {
    Ftimestamp += FStartTime;
    // Reading resumes at the start of a fresh input; anywhere else time 0 needs a real seek too.
    if (Ftimestamp != 0 || FGrabber.ReadSinceOpen()) {
        FReadTime = av_gettime_relative();
        if (av_seek_frame(ic.get(), -1, Ftimestamp, AVSEEK_FLAG_BACKWARD) < 0) {
            return;
        }
    }
    // Pictures still held by the decoder belong to the old position.
    FGrabber.Flush();
    NextFrame();
}

void TAVPreview::ShowFrame() {
    const AVFrame* source = FGrabber.Frame();
    // Scaled upside down: copied into the bottom-up bitmap it is upright again.
    const AVFrame* picture =
        FGrabber.Scale(source->width, source->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, true);
    if (!picture) {
        return; // a picture that cannot be converted leaves the shown one in place
    }
    SaveAsBmp(picture, picture->width, picture->height);
    const std::int64_t pts = source->pts != AV_NOPTS_VALUE ? source->pts : source->best_effort_timestamp;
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
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int row = 0; row < height; ++row) {
        std::memcpy(FBitmap->Bits() + static_cast<std::ptrdiff_t>(row) * FBitmap->RowStride(),
                    frame->data[0] + static_cast<std::ptrdiff_t>(row) * frame->linesize[0], rowBytes);
    }
}

void TAVPreview::NextFrame() {
    if (!ic || !FGrabber.Codec()) {
        return;
    }
    // At the end of the input, or when the source stalls, the last frame stays.
    if (FGrabber.Next(FReadTimeout, FReadTime) == TFrameGrabber::grFrame) {
        ShowFrame();
    }
}

void TAVPreview::CloseFile() {
    FGrabber.Close();
    ic.reset();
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
