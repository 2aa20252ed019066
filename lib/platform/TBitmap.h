#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/TPersistent.h"

namespace quorvex {

class TStream;

enum class TPixelFormat { pfDevice, pf24bit, pf32bit };
enum class TBitmapHandleType { bmDIB, bmDDB };

// A device-independent bitmap laid out like a bottom-up Windows DIB: rows of RowStride() bytes
// (a multiple of 4), the bottom row first in memory, pixels stored blue, green, red and, for
// 32-bit formats, a fourth byte. pfDevice means the display depth of this system: 32 bits.
// Changing size or format clears every pixel to zero. A bitmap with handle type bmDDB keeps its
// pixels but exposes none: ScanLine and Bits throw Exception "Bitmap is not a device-independent
// bitmap". Not thread-safe.
class TBitmap : public TPersistent {
public:
    // Every bitmap is listed as alive from construction to destruction (see FindLive).
    TBitmap();
    TBitmap(const TBitmap& other);
    TBitmap& operator=(const TBitmap&) = default;
    ~TBitmap() override;

    // The bitmap at address when such a bitmap is alive, null otherwise. Thread-safe; the caller must
    // still make sure the bitmap outlives its use.
    static TBitmap* FindLive(std::uintptr_t address);

    // Copies another TBitmap (size, format, handle type and pixels).
    void Assign(const TPersistent& source) override;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Negative sizes throw Exception "Invalid bitmap size"; so do sizes needing more than 2 GiB.
    void SetSize(int width, int height);
    void SetWidth(int width) { SetSize(width, height_); }
    void SetHeight(int height) { SetSize(width_, height); }
    bool Empty() const { return width_ == 0 || height_ == 0; }

    TPixelFormat PixelFormat() const { return format_; }
    void SetPixelFormat(TPixelFormat format);
    int BytesPerPixel() const { return format_ == TPixelFormat::pf24bit ? 3 : 4; }
    int RowStride() const;

    TBitmapHandleType HandleType() const { return handleType_; }
    void SetHandleType(TBitmapHandleType type) { handleType_ = type; }

    // Row row counted from the top of the picture (0..Height()-1; others throw Exception
    // "Scan line index out of range"). ScanLine(Height()-1) == Bits().
    std::uint8_t* ScanLine(int row);
    const std::uint8_t* ScanLine(int row) const;
    // Start of pixel memory (the bottom row); null when empty.
    std::uint8_t* Bits();
    const std::uint8_t* Bits() const;

    // Sets every pixel to rgb (0x00RRGGBB). The fourth byte of 32-bit pixels is 0, as in a DIB.
    void FillColor(std::uint32_t rgb);

    // Same size, format and pixel bytes (row padding ignored).
    bool Equals(const TBitmap& other) const;

    // BMP files. Saving writes an uncompressed bottom-up 24- or 32-bit file. Loading reads from
    // the stream position and accepts uncompressed 24- and 32-bit files (bottom-up or top-down),
    // 32-bit files with the standard bit masks and 8-bit paletted files (converted to 24-bit).
    // Malformed or short data throws Exception "Invalid bitmap"; other depths or compressions
    // throw Exception "Unsupported bitmap format". The bitmap is unchanged when loading fails.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path) const;

private:
    void Reallocate();
    void CheckDIB() const;

    int width_ = 0;
    int height_ = 0;
    TPixelFormat format_ = TPixelFormat::pfDevice;
    TBitmapHandleType handleType_ = TBitmapHandleType::bmDIB;
    std::vector<std::uint8_t> pixels_; // RowStride() * height_ bytes, bottom row first
};

} // namespace quorvex
