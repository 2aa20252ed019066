// A non-owning view of a raw 32-bit pixel buffer, copied to and from bitmaps.
#pragma once

namespace quorvex {

class TBitmap;

// The buffer holds width x height pixels of 4 bytes (blue, green, red, fourth byte), no row padding, the
// bottom row of the picture first: the memory layout of a 32-bit bottom-up bitmap. The caller owns the
// buffer and keeps it alive and unchanged during a copy. No locking.
class TAVBitmap {
public:
    TAVBitmap(void* ABuf, int VideoWidth, int VideoHeight);

    // Makes the bitmap 32-bit of the buffer's size (changing only what differs) and copies the pixels in.
    void CopyDataToBitmap(TBitmap& ABitmap) const;
    // Copies the bitmap's pixels into the buffer. Throws, copying nothing, "Bitmap Pixel Format must be
    // 32Bit", "Bitmap Width incorrect" or "Bitmap Height incorrect", checked in that order.
    void CopyDataFromBitmap(const TBitmap& ABitmap) const;

    void* Buffer() const { return FBuffer; }
    int VideoWidth() const { return FVideoWidth; }
    int VideoHeight() const { return FVideoHeight; }

private:
    void* FBuffer;
    int FVideoWidth;
    int FVideoHeight;
};

} // namespace quorvex
