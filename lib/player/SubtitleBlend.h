// Blending of subtitle pixels into a picture the player presents: BGRA (RGBMode on) and YUV420P (off).
// The picture must be writable; everything outside it is clipped. Refresh thread.
#pragma once

#include <cstdint>

struct AVFrame;

namespace quorvex {

// A w x h coverage mask (0 = none, 255 = full, rows `stride` bytes apart) at (x, y), painted in one colour
// (red, green, blue) with the given opacity (255 = opaque) scaling the mask.
struct TSubtitleMask {
    int x, y, w, h;
    const std::uint8_t* coverage;
    int stride;
    int r, g, b, opacity;
};

// A w x h plane of palette indices at (x, y); palette entries hold alpha in bits 24-31, then red, green,
// blue. Indices at or past `colours` are transparent.
struct TSubtitlePaletted {
    int x, y, w, h;
    const std::uint8_t* indices;
    int stride;
    const std::uint32_t* palette;
    int colours;
};

// False when the picture's format is neither BGRA nor YUV420P (nothing is drawn then).
bool BlendSubtitleMask(AVFrame* picture, const TSubtitleMask& mask);
// YUV420P only (BGRA pictures get bitmap subtitles from the player's own blend); false otherwise.
bool BlendSubtitlePalettedYuv(AVFrame* picture, const TSubtitlePaletted& image);

} // namespace quorvex
