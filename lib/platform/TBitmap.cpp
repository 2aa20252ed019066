/*
 * An in-memory bitmap whose pixel rows are padded to four bytes and stored bottom-up (the last
 * picture row first), with reading and writing of uncompressed BMP files. Every instance joins a
 * process-wide live set when constructed and leaves it when destroyed, so FindLive can turn a raw
 * address back into a bitmap only while one exists there. SetSize and SetPixelFormat check the new
 * size before changing anything, then reallocate a zeroed buffer. LoadFromStream checks the
 * headers, expands 8-bit palette images to 3 bytes per pixel and assigns the members only after
 * every read and check passed.
 */
#include "platform/TBitmap.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/Exception.h"
#include "platform/StreamErrors.h"
#include "platform/TFileStream.h"
#include "platform/TLiveObjects.h"

namespace quorvex {

namespace {

TLiveObjects& liveBitmaps() {
    static TLiveObjects objects;
    return objects;
}

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;
constexpr std::int64_t kMaxPixelBytes = INT32_MAX;
constexpr std::int64_t kMaxDimension = 1 << 16;

// Rows are padded to a multiple of 4 bytes: width 5 at 24 bits gives (120+31)/32*4 = 16 bytes, so
// one padding byte.
std::int64_t StrideFor(std::int64_t width, int bitsPerPixel) {
    return (width * bitsPerPixel + 31) / 32 * 4;
}

std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

[[noreturn]] void Invalid() {
    throw Exception("Invalid bitmap");
}

[[noreturn]] void Unsupported(const std::string& what) {
    throw Exception("Unsupported bitmap format (" + what + ")");
}

// Reads exactly count bytes or reports a malformed (short) bitmap.
void ReadExact(TStream& stream, void* buffer, std::int64_t count) {
    // Only EReadError is mapped, so a truncated file reports the same invalid-bitmap error as a
    // malformed header; other exceptions pass through.
    try {
        stream.ReadBuffer(buffer, count);
    } catch (const EReadError&) {
        Invalid();
    }
}

} // namespace

TBitmap::TBitmap() {
    liveBitmaps().Add(this);
}

// The copy takes other's dimensions, format and pixels, and registers itself in the live set on
// its own.
TBitmap::TBitmap(const TBitmap& other)
    : TPersistent(other), width_(other.width_), height_(other.height_), format_(other.format_),
      handleType_(other.handleType_), pixels_(other.pixels_) {
    liveBitmaps().Add(this);
}

TBitmap::~TBitmap() {
    liveBitmaps().Remove(this);
}

TBitmap* TBitmap::FindLive(std::uintptr_t address) {
    // The address is cast only after the live set confirms it, so an address it does not contain
    // yields null.
    return liveBitmaps().Contains(address) ? reinterpret_cast<TBitmap*>(address) : nullptr;
}

void TBitmap::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TBitmap*>(&source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    if (other == this)
        return;
    width_ = other->width_;
    height_ = other->height_;
    format_ = other->format_;
    handleType_ = other->handleType_;
    pixels_ = other->pixels_;
}

int TBitmap::RowStride() const {
    return static_cast<int>(StrideFor(width_, BytesPerPixel() * 8));
}

void TBitmap::SetSize(int width, int height) {
    // The check uses the current format before anything changes; the 64-bit product stops
    // 40000x40000 at 32 bits (160000-byte stride, 6.4e9 bytes) from being accepted.
    if (width < 0 || height < 0 || StrideFor(width, BytesPerPixel() * 8) * height > kMaxPixelBytes) {
        throw Exception::Fmt("Invalid bitmap size %dx%d", width, height);
    }
    width_ = width;
    height_ = height;
    Reallocate();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    // Only pf24bit is sized at 24 bits here; every other format is sized at 32.
    const int bits = format == TPixelFormat::pf24bit ? 24 : 32;
    if (StrideFor(width_, bits) * height_ > kMaxPixelBytes)
        throw Exception("Invalid bitmap size");
    format_ = format;
    Reallocate();
}

void TBitmap::Reallocate() {
    // The old content is discarded and the buffer zero-filled; RowStride already reflects the new
    // width and format.
    pixels_.assign(static_cast<std::size_t>(RowStride()) * static_cast<std::size_t>(height_), 0);
}

void TBitmap::CheckDIB() const {
    if (handleType_ != TBitmapHandleType::bmDIB)
        throw Exception("Bitmap is not a device-independent bitmap");
}

const std::uint8_t* TBitmap::ScanLine(int row) const {
    CheckDIB();
    if (row < 0 || row >= height_)
        throw Exception("Scan line index out of range");
    // Row 0 is the last stored row: with height 4 it starts at 3 * stride.
    return pixels_.data() +
           static_cast<std::size_t>(height_ - 1 - row) * static_cast<std::size_t>(RowStride());
}

std::uint8_t* TBitmap::ScanLine(int row) {
    // The non-const overload reuses the const one's checks and casts the result back.
    return const_cast<std::uint8_t*>(static_cast<const TBitmap*>(this)->ScanLine(row));
}

const std::uint8_t* TBitmap::Bits() const {
    CheckDIB();
    // An empty bitmap yields null rather than a pointer into an empty buffer.
    return pixels_.empty() ? nullptr : pixels_.data();
}

std::uint8_t* TBitmap::Bits() {
    return const_cast<std::uint8_t*>(static_cast<const TBitmap*>(this)->Bits());
}

void TBitmap::FillColor(std::uint32_t rgb) {
    // The low three bytes of rgb are stored lowest first; the fourth byte is 0 and is used only
    // with four bytes per pixel. Row padding is left untouched.
    const std::uint8_t pixel[4] = {static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                                   static_cast<std::uint8_t>(rgb >> 16), 0};
    const auto bpp = static_cast<std::size_t>(BytesPerPixel());
    const auto stride = static_cast<std::size_t>(RowStride());
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* row = pixels_.data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width_; ++x)
            std::memcpy(row + static_cast<std::size_t>(x) * bpp, pixel, bpp);
    }
}

bool TBitmap::Equals(const TBitmap& other) const {
    if (width_ != other.width_ || height_ != other.height_ || BytesPerPixel() != other.BytesPerPixel())
        return false;
    // Only the width * bytes-per-pixel part of each row is compared, so padding bytes never affect
    // equality; a zero width compares nothing.
    const auto used = static_cast<std::size_t>(width_) * static_cast<std::size_t>(BytesPerPixel());
    const auto stride = static_cast<std::size_t>(RowStride());
    for (int y = 0; used > 0 && y < height_; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * stride;
        if (std::memcmp(pixels_.data() + at, other.pixels_.data() + at, used) != 0)
            return false;
    }
    return true;
}

void TBitmap::SaveToStream(TStream& stream) const {
    const int bits = BytesPerPixel() * 8;
    // The whole padded buffer is written; its size fits 32 bits because SetSize, SetPixelFormat
    // and LoadFromStream keep it at most INT32_MAX bytes.
    const auto imageSize = static_cast<std::uint32_t>(pixels_.size());
    // A 14-byte file header followed by a 40-byte info header; fields left zero include the
    // reserved words and the colour counts.
    std::uint8_t header[kFileHeaderSize + kInfoHeaderSize] = {};
    header[0] = 'B';
    header[1] = 'M';
    Put32(header + 2, kFileHeaderSize + kInfoHeaderSize + imageSize);
    Put32(header + 10, kFileHeaderSize + kInfoHeaderSize);
    std::uint8_t* info = header + kFileHeaderSize;
    Put32(info, kInfoHeaderSize);
    Put32(info + 4, static_cast<std::uint32_t>(width_));
    // A positive height marks the rows as bottom-up, the same order as pixels_, so the buffer is
    // written as it is.
    Put32(info + 8, static_cast<std::uint32_t>(height_));
    Put16(info + 12, 1);
    Put16(info + 14, static_cast<std::uint32_t>(bits));
    Put32(info + 16, kBiRgb);
    Put32(info + 20, imageSize);
    Put32(info + 24, 2835); // 72 dpi
    Put32(info + 28, 2835);
    stream.WriteBuffer(header, sizeof header);
    stream.WriteBuffer(pixels_.data(), static_cast<std::int64_t>(pixels_.size()));
}

void TBitmap::LoadFromStream(TStream& stream) {
    std::uint8_t fileHeader[kFileHeaderSize];
    ReadExact(stream, fileHeader, sizeof fileHeader);
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M')
        Invalid();
    // offBits is where the pixel data starts; it is checked once the headers and palette have been
    // read.
    const std::uint32_t offBits = Le32(fileHeader + 10);

    std::uint8_t sizeField[4];
    ReadExact(stream, sizeField, sizeof sizeField);
    const std::uint32_t infoSize = Le32(sizeField);
    // A 12-byte header is reported as unsupported rather than invalid.
    if (infoSize == 12)
        Unsupported("OS/2 header");
    // The 4096 cap bounds the allocation for a corrupt size field; the four bytes already read are
    // copied in so the offsets into info match the header layout.
    if (infoSize < kInfoHeaderSize || infoSize > 4096)
        Invalid();
    std::vector<std::uint8_t> info(infoSize);
    std::memcpy(info.data(), sizeField, 4);
    ReadExact(stream, info.data() + 4, infoSize - 4);
    std::int64_t consumed = kFileHeaderSize + infoSize;

    const auto width = static_cast<std::int32_t>(Le32(&info[4]));
    const auto rawHeight = static_cast<std::int32_t>(Le32(&info[8]));
    const std::uint16_t planes = Le16(&info[12]);
    const std::uint16_t bits = Le16(&info[14]);
    const std::uint32_t compression = Le32(&info[16]);
    const std::uint32_t colorsUsed = Le32(&info[32]);
    // INT32_MIN is refused because its negation does not fit in 32 bits; any other negative height
    // means the rows are stored top-down.
    if (planes != 1 || width < 0 || rawHeight == INT32_MIN)
        Invalid();
    const bool topDown = rawHeight < 0;
    const std::int64_t height = topDown ? -static_cast<std::int64_t>(rawHeight) : rawHeight;
    if (width > kMaxDimension || height > kMaxDimension)
        Invalid();
    if (bits != 8 && bits != 24 && bits != 32)
        Unsupported(std::to_string(bits) + " bits per pixel");

    // Bit fields are accepted only at 32 bits and only with masks that match the plain layout, so
    // the pixels can be copied as they are.
    if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
        if (bits != 32)
            Invalid();
        std::uint8_t masks[16] = {};
        const std::uint32_t maskBytes = compression == kBiBitfields ? 12 : 16;
        // The masks follow the 40-byte header: a larger info header already holds them; otherwise
        // they are read from the stream and counted in consumed.
        if (infoSize >= kInfoHeaderSize + maskBytes) {
            std::memcpy(masks, &info[kInfoHeaderSize], maskBytes);
        } else {
            ReadExact(stream, masks, maskBytes);
            consumed += maskBytes;
        }
        if (Le32(masks) != 0x00FF0000u || Le32(masks + 4) != 0x0000FF00u || Le32(masks + 8) != 0x000000FFu) {
            Unsupported("bit masks");
        }
    } else if (compression != kBiRgb) {
        Unsupported("compression " + std::to_string(compression));
    }

    std::vector<std::uint8_t> palette;
    if (bits == 8) {
        // A colours-used count of 0 means a full 256-entry palette; each entry takes 4 bytes, of
        // which the first 3 are copied per pixel.
        const std::uint32_t entries = colorsUsed == 0 ? 256 : colorsUsed;
        if (entries > 256)
            Invalid();
        palette.resize(std::size_t{entries} * 4);
        ReadExact(stream, palette.data(), static_cast<std::int64_t>(palette.size()));
        consumed += static_cast<std::int64_t>(palette.size());
    }
    // The pixel data may not start inside the headers or the palette; any gap after them is
    // skipped below.
    if (offBits < consumed)
        Invalid();

    // 8-bit rows are expanded: width 3 reads 4-byte rows but writes 12-byte rows ((72+31)/32*4).
    const std::int64_t srcStride = StrideFor(width, bits);
    const std::int64_t dataSize = srcStride * height;
    const TPixelFormat format = bits == 32 ? TPixelFormat::pf32bit : TPixelFormat::pf24bit;
    const int dstBytes = bits == 32 ? 4 : 3;
    const std::int64_t dstStride = StrideFor(width, dstBytes * 8);
    // Both dimensions are at most 65536, so these 64-bit products cannot overflow; the expanded
    // buffer must still fit in INT32_MAX bytes.
    if (dstStride * height > kMaxPixelBytes)
        Invalid();

    // Refuse early when the stream is known to be too short, before allocating.
    const std::int64_t position = stream.Position();
    // A negative Position skips this early check, and a short stream is then caught by ReadExact.
    const std::int64_t size = position >= 0 ? stream.Size() : -1;
    if (size >= 0 && size - position < (offBits - consumed) + dataSize)
        Invalid();

    // The gap is read and discarded through a buffer of at most 64 KiB rather than one as large as
    // the gap.
    std::vector<std::uint8_t> skip(
        static_cast<std::size_t>(std::min<std::int64_t>(offBits - consumed, 65536)));
    for (std::int64_t left = offBits - consumed; left > 0;) {
        const std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(skip.size()));
        ReadExact(stream, skip.data(), n);
        left -= n;
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(dataSize));
    ReadExact(stream, data.data(), dataSize);

    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(dstStride * height), 0);
    const std::size_t paletteEntries = palette.size() / 4;
    // A picture without width has rows without bytes: nothing to copy (and no buffer to copy from).
    for (std::int64_t row = 0; width > 0 && row < height; ++row) {
        const std::uint8_t* src = data.data() + row * srcStride;
        // Bottom-up source rows keep their index and top-down ones are mirrored, so pixels ends up
        // bottom-up as ScanLine expects.
        std::uint8_t* dst = pixels.data() + (topDown ? height - 1 - row : row) * dstStride;
        if (bits != 8) {
            // At 24 and 32 bits the source and target layouts match, so only the unpadded part of
            // each row is copied.
            std::memcpy(dst, src, static_cast<std::size_t>(width) * static_cast<std::size_t>(dstBytes));
            continue;
        }
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t index = src[x];
            // A pixel that names an entry beyond the palette read makes the file invalid instead
            // of reading past the palette.
            if (index >= paletteEntries)
                Invalid();
            std::memcpy(dst + static_cast<std::size_t>(x) * 3, &palette[index * 4], 3);
        }
    }

    // The members are assigned only here, after every read and check passed, so a failed load
    // leaves the previous picture as it was.
    width_ = width;
    height_ = static_cast<int>(height);
    format_ = format;
    handleType_ = TBitmapHandleType::bmDIB;
    pixels_ = std::move(pixels);
}

void TBitmap::LoadFromFile(const std::string& path) {
    // The file is opened for reading, and writes by others are refused while it loads.
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TBitmap::SaveToFile(const std::string& path) const {
    TFileStream file(path, fmCreate);
    SaveToStream(file);
}

} // namespace quorvex
