// Single pictures of one video stream: decodes the next picture from the current read position and scales it
// into a picture of the caller's size and format. Used on the caller's thread by the probe and the preview.
#pragma once

#include "binding/FFPtr.h"

#include <cstdint>

namespace quorvex {

class TFrameGrabber {
public:
    enum TResult { grFrame, grEnd, grError };

    // Opens the decoder of stream index of input (not owned; it outlives the grabber or the next Close).
    // False, with nothing held, when the stream cannot be decoded.
    bool Open(AVFormatContext* input, int index);
    void Close();
    AVCodecContext* Codec() const { return FCodec.get(); }

    // Decodes the next picture of the stream into Frame(), skipping other streams' packets. A source with
    // nothing to give yet (EAGAIN) is asked again for at most retryLimit µs. At the end of the input the
    // pictures the decoder holds back come out first, then grEnd. A failed read gives grError. Throws
    // "Error sending a packet for decoding" when the decoder refuses a packet. readStart receives the
    // monotonic time (µs) before each read, for the caller's interrupt callback.
    TResult Next(std::int64_t retryLimit, std::int64_t& readStart);
    // After a seek: what the decoder holds belongs to the old position.
    void Flush();
    // True once a packet was read after Open: the input is no longer at its start.
    bool ReadSinceOpen() const { return FReadSinceOpen; }
    AVFrame* Frame() const { return FFrame.get(); }

    // Frame() scaled to width x height in format (bottomUp: last row first); the picture belongs to the
    // grabber and holds until the next call. Null when the frame cannot be scaled.
    const AVFrame* Scale(int width, int height, AVPixelFormat format, int swsFlags, bool bottomUp);

private:
    bool PrepareTarget(int width, int height, AVPixelFormat format);

    AVFormatContext* FInput = nullptr;
    int FIndex = -1;
    TCodecContextPtr FCodec;
    TFramePtr FFrame;
    TPacketPtr FPacket;
    TFramePtr FScaled;
    TAVBytePtr FScaledBuffer;
    TSwsPtr FScaler;
    bool FDraining = false;
    bool FReadSinceOpen = false;
};

} // namespace quorvex
