/*
 * Copies a caller-owned 32-bit pixel buffer to and from bitmaps, sizing the bitmap on the way in
 * and validating it on the way out.
 */
#include "binding/TAVBitmap.h"

#include "platform/Exception.h"
#include "platform/TBitmap.h"

#include <cstddef>
#include <cstring>

namespace quorvex {

namespace {

std::size_t byteCount(int width, int height) {
    // Non-positive sizes give 0 bytes, so no copy is attempted; otherwise 640 x 480 gives
    // 1,228,800 bytes.
    if (width <= 0 || height <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

} // namespace

TAVBitmap::TAVBitmap(void* ABuf, int VideoWidth, int VideoHeight)
    : FBuffer(ABuf), FVideoWidth(VideoWidth), FVideoHeight(VideoHeight) {}

void TAVBitmap::CopyDataToBitmap(TBitmap& ABitmap) const {
    if (ABitmap.PixelFormat() != TPixelFormat::pf32bit) {
        ABitmap.SetPixelFormat(TPixelFormat::pf32bit);
    }
    // Resizing happens only on a mismatch, so a bitmap that already fits is left as it is.
    if (ABitmap.Width() != FVideoWidth || ABitmap.Height() != FVideoHeight) {
        ABitmap.SetSize(FVideoWidth, FVideoHeight);
    }
    std::size_t bytes = byteCount(FVideoWidth, FVideoHeight);
    if (bytes && FBuffer) {
        std::memcpy(ABitmap.Bits(), FBuffer, bytes);
    }
}

void TAVBitmap::CopyDataFromBitmap(const TBitmap& ABitmap) const {
    // All checks run before the memcpy, so a mismatched bitmap never reaches the buffer.
    if (ABitmap.PixelFormat() != TPixelFormat::pf32bit) {
        throw Exception("Bitmap Pixel Format must be 32Bit");
    }
    if (ABitmap.Width() != FVideoWidth) {
        throw Exception("Bitmap Width incorrect");
    }
    if (ABitmap.Height() != FVideoHeight) {
        throw Exception("Bitmap Height incorrect");
    }
    std::size_t bytes = byteCount(FVideoWidth, FVideoHeight);
    if (bytes && FBuffer) {
        std::memcpy(FBuffer, ABitmap.Bits(), bytes);
    }
}

} // namespace quorvex
