// One thumbnail per media file, as a file manager or a media library asks for them: the picture nearest to
// a time (or a share of the duration), not the key frame before it, scaled to a small box.
#pragma once

#include "binding/FFPtr.h"

#include <cstdint>
#include <memory>
#include <string>

struct AVFormatContext;

namespace quorvex {

class TBitmap;
struct TOrientation;

// Where the picture is taken: at a share of the duration (0..1) or at a time in µs from the start time.
struct TThumbnailPosition {
    enum TKind { tpShare, tpTime };
    TKind Kind = tpShare;
    double Share = 0.1;
    std::int64_t Time = 0;
};

// A plain object used from one thread at a time; Take blocks the calling thread. One instance serves any
// number of files in turn and keeps its buffers between them.
class TThumbnailer {
public:
    // Loads the libraries; their exceptions propagate.
    TThumbnailer();
    ~TThumbnailer();
    TThumbnailer(const TThumbnailer&) = delete;
    TThumbnailer& operator=(const TThumbnailer&) = delete;

    // The box: a landscape picture is scaled to Size pixels wide, a portrait or square one to Size pixels
    // high (1..16384; 256 unless changed).
    int Size() const { return FSize; }
    void SetSize(int value);

    // A blocking read that makes no progress for this long (µs, 30 s unless changed) is aborted.
    std::int64_t ReadTimeout() const { return FReadTimeout; }
    void SetReadTimeout(std::int64_t value) { FReadTimeout = value; }

    // Decodes the picture of url nearest to position into Bitmap (24-bit, upright). A cover picture (an
    // audio file's attached picture) is taken whatever the position. Throws Exception with the reason:
    // "cannot open the input: ...", "no video stream", "the video cannot be decoded: ...", "no picture
    // could be decoded". Bitmap and PictureTime keep their last values when it throws.
    void Take(const std::string& url, const TThumbnailPosition& position);

    // The last thumbnail; owned by the thumbnailer.
    const TBitmap& Bitmap() const { return *FBitmap; }
    // The time stamp of the last thumbnail's picture in µs from the input's start time.
    std::int64_t PictureTime() const { return FPictureTime; }

private:
    enum TDecodeResult { drFound, drNone, drOvershot };
    // Decodes from the current read position to the picture nearest to target (stream time base) into
    // FChosen: drFound, or drNone when no picture came. frameTicks: one picture's length, 0 when pictures
    // before the target may not be skipped; afterSeek: packets before the first key frame are passed over,
    // and drOvershot says that key frame lies past the target.
    TDecodeResult DecodeNearest(AVFormatContext* input, AVCodecContext* codec, int index, std::int64_t target,
                                std::int64_t frameTicks, bool afterSeek);
    // The earliest time stamp (µs) of the first packets, which it reads; AV_NOPTS_VALUE when none has one.
    std::int64_t FirstTimeStamp(AVFormatContext* input);
    bool DecodeAttached(AVCodecContext* codec, const AVPacket* picture);
    // Scales FChosen into the bitmap, turned as orientation says.
    void ScaleChosen(const TOrientation& orientation);
    static int InterruptCallback(void* opaque) noexcept;

    int FSize = 256;
    std::int64_t FReadTimeout = 30000000;
    std::int64_t FReadTime = 0; // µs on the monotonic clock before the latest blocking call; 0 = none
    std::unique_ptr<TBitmap> FBitmap;
    std::int64_t FPictureTime = 0;
    TPacketPtr FPacket;
    TFramePtr FDecoded;
    TFramePtr FChosen;
    TFramePtr FScaled;
    TAVBuffer FScaledBuffer;
    TSwsPtr FScaler;
};

} // namespace quorvex
