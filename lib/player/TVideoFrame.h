// One slot of a frame ring: a decoded picture, audio frame or subtitle with its timing.
#pragma once

#include "binding/FFPtr.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quorvex {

struct TVideoFrame {
    TFramePtr frame;  // allocated with the ring
    AVSubtitle sub{}; // subtitle rings only; freed by unref_item
    std::int32_t serial = 0;
    double pts = 0;        // seconds; NaN when unknown
    double duration = 0;   // seconds
    std::int64_t pos = -1; // byte position of the source packet, -1 when unknown
    TFramePtr bmp;         // picture rings: the picture to present, dropped once presented
    // Picture rings: bmp with the subtitles drawn that only the views show, null when they show bmp itself.
    // Made by the refresh thread when the picture is presented, dropped with bmp.
    TFramePtr viewbmp;
    // Subtitle rings: the decoder's subtitle header (the styles of text subtitles), shared by every
    // subtitle of one decoder; null when it has none.
    std::shared_ptr<const std::string> subtitle_header;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

} // namespace quorvex
