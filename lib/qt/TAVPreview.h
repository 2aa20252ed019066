// Shows one frame of a video file at a chosen time, stretched to the widget. Set InputFile, then Active to
// show the first frame, then timestamp to jump or NextFrame to step. Opening problems are reported through
// ErrorMessage, not exceptions. GUI thread only; reading, seeking and decoding block the caller.
#pragma once

#include "binding/FFPtr.h"
#include "binding/TFrameGrabber.h"
#include "platform/TBitmap.h"
#include "platform/TComponent.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace quorvex {

class TAVPreview : public QWidget, public TComponent {
public:
    // Loads FFmpeg unless designing; throws what LoadLibs throws.
    explicit TAVPreview(QWidget* parent = nullptr);
    // Closes whatever input is open.
    ~TAVPreview() override;

    TAVPreview(const TAVPreview&) = delete;
    TAVPreview& operator=(const TAVPreview&) = delete;

    const std::string& InputFile() const { return FInputFile; }
    // Stores the name; an active preview is closed and goes black. The file opens at the next Active := true.
    void SetInputFile(const std::string& value);

    // Seconds: after a frame was shown, its time stamp (which includes the input's start time).
    double timestamp() const { return static_cast<double>(Ftimestamp) / 1000000.0; }
    // Jumps to value seconds from the start of the input (nothing when inactive or unchanged). A value above
    // Duration is refused through ErrorDlg. Throws "Error sending a packet for decoding" when the decoder
    // rejects the input.
    void Settimestamp(double value);

    bool Active() const { return FActive; }
    // true: opens InputFile and shows its first frame (Active stays false when that fails; the reason is in
    // ErrorMessage). false: closes the input. While designing, true is refused through ErrorDlg.
    void SetActive(bool value);

    double Duration() const { return FDuration; }
    // The shown picture: 32 bits per pixel at the decoder's size.
    const TBitmap& Bitmap() const { return *FBitmap; }
    const std::string& ErrorMessage() const { return FErrorMessage; }
    void SetErrorMessage(const std::string& value) { FErrorMessage = value; }

    // Decodes and shows the next frame; at the end of the input the last frame stays. Throws "Error sending a
    // packet for decoding" when the decoder rejects a packet.
    void NextFrame();

    // A blocking read that makes no progress for this long (µs, 30 s unless changed) is aborted, so a stalled
    // source cannot freeze the GUI thread.
    std::int64_t ReadTimeout() const { return FReadTimeout; }
    void SetReadTimeout(std::int64_t value) { FReadTimeout = value; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool OpenFile();
    bool PreviewImage();
    void SeekFrame();
    void SaveAsBmp(const AVFrame* frame, int width, int height);
    // Releases every FFmpeg object of the open input.
    void CloseFile();
    // Converts the decoded picture and shows it.
    void ShowFrame();
    static int InterruptCallback(void* opaque) noexcept;

    std::string FInputFile;
    std::int64_t Ftimestamp = 0;
    std::unique_ptr<TBitmap> FBitmap;
    bool FActive = false;
    TInputPtr ic;
    int videoStream = -1;
    TFrameGrabber FGrabber;
    std::int64_t FStartTime = 0;
    double FDuration = 0;
    std::string FErrorMessage;
    std::int64_t FReadTimeout = 30000000;
    std::int64_t FReadTime = 0; // µs on the monotonic clock before the latest blocking call; 0 = none
};

} // namespace quorvex
