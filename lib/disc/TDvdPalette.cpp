/*
 * Converts a title's 16 YCrCb subpicture entries to RGB once, at construction, then serves them by
 * index or as the comma-separated text the decoder option takes.
 */
#include "disc/TDvdPalette.h"

#include "platform/Exception.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvex {

namespace {

std::uint32_t channel(double v) {
    // Rounds to the nearest integer and clamps to 0..255; for example, 300.4 gives 255 and -3.2
    // gives 0.
    return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L));
}

} // namespace

TDvdPalette::TDvdPalette(const std::uint32_t (&AYCrCb)[Size]) {
    for (int i = 0; i < Size; ++i) {
        FRgb[static_cast<std::size_t>(i)] = ToRgb(AYCrCb[i]);
    }
}

std::uint32_t TDvdPalette::ToRgb(std::uint32_t AYCrCb) {
    // Example: 0x00EB8080 (Y 235, Cr and Cb 128) gives y = 1.164 * 219 ≈ 254.9 and both
    // differences 0, so every channel rounds to 255, giving 0xFFFFFF.
    const double y = 1.164 * (static_cast<double>((AYCrCb >> 16) & 0xff) - 16.0);
    const double cr = static_cast<double>((AYCrCb >> 8) & 0xff) - 128.0;
    const double cb = static_cast<double>(AYCrCb & 0xff) - 128.0;
    return channel(y + 1.596 * cr) << 16 | channel(y - 0.813 * cr - 0.391 * cb) << 8 |
           channel(y + 2.018 * cb);
}

std::uint32_t TDvdPalette::Colour(int Index) const {
    if (Index < 0 || Index >= Size) {
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
    }
    return FRgb[static_cast<std::size_t>(Index)];
}

std::string TDvdPalette::Text() const {
    std::string text;
    for (std::uint32_t rgb : FRgb) {
        char entry[8];
        // Masking to 24 bits keeps every entry at six hex digits, which fit the 8-byte buffer with
        // its terminating zero.
        std::snprintf(entry, sizeof entry, "%06x", rgb & 0xffffffu);
        if (!text.empty()) {
            text += ',';
        }
        text += entry;
    }
    return text;
}

} // namespace quorvex
