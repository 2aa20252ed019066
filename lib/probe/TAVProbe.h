// Media probing: streams, codecs, duration and chapters of a file or URL, and single video frames
// decoded into scaled thumbnails.
#pragma once

#include "binding/FFPtr.h"
#include "binding/TFrameGrabber.h"
#include "platform/TPersistent.h"

#include <cstdint>
#include <memory>
#include <string>

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;
struct TFfmpegContext;

namespace quorvex {

class TBitmap;

// What SetActive(true) asks of the main video and audio streams' decoders.
enum class TProbeOpening {
    // A main stream without a decoder, or whose decoder cannot be opened, throws out of SetActive, and the
    // first picture is decoded (a decoding error throws too).
    poFirstPicture,
    // The streams are described whatever their decoders: a main stream that cannot be decoded gets an
    // empty encoder name and its other properties from the file's parameters, and VideoDecoderError and
    // AudioDecoderError say why. No picture is decoded until SetTimeStamp or NextFrame asks for one.
    poDescribeOnly,
};

// A plain object used from one thread at a time; every operation blocks the calling thread. Set FileName
// (and optionally InputFormat and the thumbnail box), set Active to true, read the properties, then move
// through the video with SetTimeStamp and NextFrame. A file that cannot be opened leaves Active false
// without an exception.
class TAVProbe : public TPersistent {
public:
    // Yuv selects scaled YUV 4:2:0 pictures (Frame) instead of 24-bit bitmaps. Loads the libraries;
    // their exceptions propagate.
    explicit TAVProbe(bool Yuv = false);
    ~TAVProbe() override;
    TAVProbe(const TAVProbe&) = delete;
    TAVProbe& operator=(const TAVProbe&) = delete;

    std::string ClassName() const override { return "TAVProbe"; }

    bool Active() const { return FActive; }
    // Opens (true) or closes (false). Throws "Unsupported codec(id=%d) for input stream %d" or "Error while
    // opening codec for input stream %d" when the main video or audio stream cannot be decoded (with
    // Opening poFirstPicture), and "Unknown input format 'NAME'" when InputFormat names no format.
    void SetActive(bool value);

    // poFirstPicture unless changed; takes effect at the next opening.
    TProbeOpening Opening() const { return FOpening; }
    void SetOpening(TProbeOpening value) { FOpening = value; }
    // With poDescribeOnly: why the main video (audio) stream cannot be decoded, in the words SetActive would
    // have thrown ("Unsupported codec(id=0) for input stream 0"); empty when it can or there is none.
    const std::string& VideoDecoderError() const { return FVideoDecoderError; }
    const std::string& AudioDecoderError() const { return FAudioDecoderError; }

    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& value) { FFileName = value; }
    const std::string& InputFormat() const { return FInputFormat; }
    void SetInputFormat(const std::string& value) { FInputFormat = value; }
    // The thumbnail box; 0 uses the video's size. Takes effect at the next opening.
    int ThumbnailWidth() const { return FThumbnailWidth; }
    void SetThumbnailWidth(int value) { FThumbnailWidth = value; }
    int ThumbnailHeight() const { return FThumbnailHeight; }
    void SetThumbnailHeight(int value) { FThumbnailHeight = value; }

    // Position of the last decoded frame in µs from the start time. Writing seeks and decodes the next
    // frame there; negative values, values past EndTime and writes while inactive are ignored.
    std::int64_t TimeStamp() const { return FTimeStamp; }
    void SetTimeStamp(std::int64_t value);

    // Decodes the next video frame from the current position into Bitmap (or Frame). Throws "Error sending
    // a packet for decoding" when the decoder refuses a packet.
    void NextFrame();

    const std::string& VideoEncoderName() const { return FVideoEncoderName; }
    const std::string& AudioEncoderName() const { return FAudioEncoderName; }
    int VideoWidth() const { return FVideoWidth; }
    int VideoHeight() const { return FVideoHeight; }
    int SampleRate() const { return FSampleRate; }
    int Channels() const { return FChannels; }
    int BytePerSample() const { return FBytePerSample; }
    int VideoBitrate() const { return FVideoBitrate; }
    int AudioBitrate() const { return FAudioBitrate; }
    int StreamCount() const { return FStreamCount; }
    int VideoStreamIndex() const { return FVideoStream; }
    // The main audio stream's index in the input, or a negative value when there is none.
    int AudioStreamIndex() const { return FAudioStream; }
    double VideoFrameRate() const { return FVideoFrameRate; }
    double Rotation() const { return FRotation; }
    double Duration() const { return FDuration; }
    const std::string& Format() const { return FFormat; }
    bool HasVideo() const { return FHasVideo; }
    bool HasAudio() const { return FHasAudio; }
    bool Eof() const { return FEof; }
    // The last thumbnail (24-bit, upright); owned by the probe.
    TBitmap& Bitmap() const { return *FBitmap; }
    std::int64_t StartTime() const { return FStartTime; }
    std::int64_t EndTime() const { return FEndTime; }
    AVFormatContext* Handle() const { return fmt_ctx.get(); }
    // The last scaled picture (BGR24 or YUV 4:2:0, the fitted thumbnail size); owned by the probe.
    AVFrame* Frame() const { return FPicture; }

    int GetChapterCount() const;
    int ChapterCount() const { return GetChapterCount(); }
    // In µs; throw "Index out of range" for an index outside 0..ChapterCount-1.
    std::int64_t GetChapterStart(int Index) const;
    std::int64_t GetChapterEnd(int Index) const;
    // "track N" with N = Index + 1.
    std::string GetChapterTitle(int Index) const;

    // A blocking read that makes no progress for this long (µs, 30 s unless changed) is aborted.
    std::int64_t ReadTimeout() const { return FReadTimeout; }
    void SetReadTimeout(std::int64_t value) { FReadTimeout = value; }

    // The fitted picture size for a box and a picture of W x H: landscape pictures keep the box width,
    // portrait and square ones the box height; never below 1 x 1.
    static void FitBox(int W, int H, int& w, int& h);

private:
    bool ProbeFile();
    // Finds and opens a decoder for the stream, then takes its properties; throws when it cannot decode.
    void CheckCodecOfStream(AVStream* stream);
    // The name of the stream's decoder after opening it once; throws when there is none or it cannot be
    // opened.
    static std::string OpenDecoderOf(AVStream* stream);
    // Video or audio properties of the main stream from its parameters; codecName: its decoder's name.
    void TakeStreamProperties(AVStream* stream, const std::string& codecName);
    void SeekFrame();
    void SaveAsBmp(AVFrame* frame, int width, int height);
    // Scales the decoded picture into FPicture (and the bitmap) and takes its time stamp; false when it
    // cannot scale.
    bool Present();
    // Without a decodable video stream: reads on to the end of the input.
    void ReadToTheEnd();
    void CloseFile();
    void CheckIndex(int Index) const;
    static int InterruptCallback(void* opaque) noexcept;

    std::int64_t FReadTime = 0; // µs on the monotonic clock before the latest blocking call; 0 = none
    std::string FFileName;
    bool FActive = false;
    TInputPtr fmt_ctx;
    bool FHasAudio = false;
    bool FHasVideo = false;
    std::string FAudioEncoderName;
    std::string FVideoEncoderName;
    int FVideoWidth = 0;
    int FVideoHeight = 0;
    int FSampleRate = 0;
    int FChannels = 0;
    int FBytePerSample = 0;
    int FAudioBitrate = 0;
    int FVideoBitrate = 0;
    double FVideoFrameRate = 0;
    std::unique_ptr<TBitmap> FBitmap;
    double FDuration = 0;
    std::int64_t FStartTime = 0;
    int FThumbnailWidth = 0;
    int FThumbnailHeight = 0;
    int FVideoStream = -1;
    TFrameGrabber FGrabber; // decodes the video stream while it can
    bool FDecoding = false; // the decoder opened and the picture size is valid
    int FPictureWidth = 0;  // the fitted thumbnail size
    int FPictureHeight = 0;
    AVFrame* FPicture = nullptr; // the last scaled picture, owned by FGrabber
    std::int64_t FEndTime = 0;
    std::int64_t FTimeStamp = 0;
    std::string FInputFormat;
    bool FEof = false;
    std::string FFormat;
    int FStreamCount = 0;
    double FRotation = 0;
    bool FYuv = false;
    int FPixFormat = 0;
    TEngineContextPtr FContext;
    std::int64_t FReadTimeout = 30000000;
    TProbeOpening FOpening = TProbeOpening::poFirstPicture;
    std::string FVideoDecoderError;
    std::string FAudioDecoderError;
    int FAudioStream = -1;
};

} // namespace quorvex
