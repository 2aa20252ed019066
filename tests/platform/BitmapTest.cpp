/*
 * Tests TBitmap: its bottom-up, row-padded pixel memory, the switch between DIB and DDB, BMP save
 * and load through streams and files, and the refusal of broken headers. The helpers write and
 * read pixels as three bytes in blue, green, red order, so a value like 0x112233 means red 0x11,
 * green 0x22 and blue 0x33. Bytes patched at fixed offsets follow the standard BMP layout: a
 * 14-byte file header, then a 40-byte info header, so pixel data normally starts at byte 54. A
 * load is expected either to succeed fully or to throw and leave the bitmap unchanged.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/Exception.h"
#include "platform/TBitmap.h"
#include "platform/TMemoryStream.h"

using namespace quorvex;
using qvtest::TempDir;

namespace {

// Writes only the first three bytes of the pixel, blue first; in a 32-bit bitmap the fourth byte
// keeps whatever it held.
void SetPixel(TBitmap& bmp, int x, int y, std::uint32_t rgb) {
    std::uint8_t* p = bmp.ScanLine(y) + x * bmp.BytesPerPixel();
    p[0] = static_cast<std::uint8_t>(rgb);
    p[1] = static_cast<std::uint8_t>(rgb >> 8);
    p[2] = static_cast<std::uint8_t>(rgb >> 16);
}

// Reads the three colour bytes back as 0xRRGGBB and ignores the fourth byte of 32-bit pixels, so
// the same colour compares equal in both formats.
std::uint32_t GetPixel(const TBitmap& bmp, int x, int y) {
    const std::uint8_t* p = bmp.ScanLine(y) + x * bmp.BytesPerPixel();
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
}

// A picture whose every pixel differs, so flipped rows or shifted columns show.
TBitmap Pattern(int w, int h, TPixelFormat format) {
    TBitmap bmp;
    bmp.SetPixelFormat(format);
    bmp.SetSize(w, h);
    // Each pixel gets red y*40, green x*30 and blue 7, so x=2, y=1 gives 0x283C07; the values stay
    // distinct only while x < 9 and y < 7, where neither product passes a byte.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SetPixel(bmp, x, y, static_cast<std::uint32_t>((y * 40) << 16 | (x * 30) << 8 | 7));
    return bmp;
}

// Copies the stream's whole contents, whatever its current position is.
std::vector<std::uint8_t> Bytes(TMemoryStream& s) {
    const auto* p = static_cast<const std::uint8_t*>(s.Memory());
    return std::vector<std::uint8_t>(p, p + s.Size());
}

// Asks the shell whether the tool is on PATH; std::system returns 0 only when command -v
// succeeded.
bool ToolAvailable(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns the message of a thrown quorvex Exception, or a marker text when nothing was thrown;
// exceptions of any other type pass through to the caller.
std::string Message(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no exception)";
}

} // namespace

TEST(PlatformBitmap, MemoryIsBottomUpWithPaddedRows) {
    TBitmap bmp;
    EXPECT_TRUE(bmp.Empty());
    EXPECT_EQ(bmp.Bits(), nullptr);
    bmp.SetPixelFormat(TPixelFormat::pf24bit);
    bmp.SetSize(5, 3);
    EXPECT_EQ(bmp.RowStride(), 16); // 15 bytes rounded up
    // Rows are stored bottom-up: the last scan line, row 2, sits at the start of the buffer, and
    // row 0 sits two strides later, at offset 32.
    EXPECT_EQ(bmp.ScanLine(2), bmp.Bits());
    EXPECT_EQ(bmp.ScanLine(0), bmp.Bits() + 2 * 16);
    bmp.FillColor(0x112233);
    const std::uint8_t* top = bmp.ScanLine(0);
    // FillColor stores 0x112233 as the bytes 33, 22, 11 in each pixel, that is blue, green, red.
    EXPECT_EQ(std::vector<int>(top, top + 6), (std::vector<int>{0x33, 0x22, 0x11, 0x33, 0x22, 0x11}));

    bmp.SetPixelFormat(TPixelFormat::pf32bit);
    // 5 pixels of 4 bytes make 20 bytes, already a multiple of 4, so no padding is added.
    EXPECT_EQ(bmp.RowStride(), 20);
    EXPECT_EQ(GetPixel(bmp, 4, 2), 0u); // format change cleared the pixels
    bmp.FillColor(0xAABBCC);
    // The fourth byte of each 32-bit pixel stays zero after FillColor.
    EXPECT_EQ(bmp.ScanLine(1)[3], 0);

    // Valid rows run from 0 to Height()-1, so 3 and -1 are both rejected, as is a negative size.
    EXPECT_EQ(Message([&] { bmp.ScanLine(3); }), "Scan line index out of range");
    EXPECT_THROW(bmp.ScanLine(-1), Exception);
    EXPECT_THROW(bmp.SetSize(-1, 2), Exception);
}

// Switching to bmDDB hides the pixel memory without losing it: switching back to bmDIB shows the
// colour that was filled before.
TEST(PlatformBitmap, DeviceDependentBitmapExposesNoPixels) {
    TBitmap bmp;
    bmp.SetSize(2, 2);
    bmp.FillColor(0x010203);
    bmp.SetHandleType(TBitmapHandleType::bmDDB);
    EXPECT_EQ(Message([&] { bmp.ScanLine(0); }), "Bitmap is not a device-independent bitmap");
    EXPECT_THROW(bmp.Bits(), Exception);
    bmp.SetHandleType(TBitmapHandleType::bmDIB);
    EXPECT_EQ(GetPixel(bmp, 1, 1), 0x010203u);
}

TEST(PlatformBitmap, SaveLoadRoundTripsOddWidths) {
    for (const TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        for (const auto& [w, h] : {std::pair{7, 3}, std::pair{1, 1}, std::pair{6, 5}}) {
            const TBitmap original = Pattern(w, h, format);
            TMemoryStream stream;
            original.SaveToStream(stream);
            const int bpp = format == TPixelFormat::pf24bit ? 3 : 4;
            // The expected size is 54 header bytes plus the padded rows; for 7x3 at 24 bits a row
            // is 21 bytes rounded up to 24, times 3 rows is 72, for a total of 126.
            EXPECT_EQ(stream.Size(), 54 + ((w * bpp + 3) / 4 * 4) * h);
            // Rewinds the stream, since saving left the position at the end.
            stream.SetPosition(0);
            TBitmap loaded;
            loaded.LoadFromStream(stream);
            // Odd widths such as 7 and 1 exercise row padding on both save and load.
            EXPECT_TRUE(loaded.Equals(original)) << w << "x" << h;
            EXPECT_EQ(loaded.PixelFormat(), format);
        }
    }
    // Repeats the round trip through a real file, then checks that Assign copies the pixels
    // exactly.
    TempDir dir;
    const TBitmap original = Pattern(7, 3, TPixelFormat::pf24bit);
    original.SaveToFile(dir.File("p.bmp"));
    TBitmap loaded;
    loaded.LoadFromFile(dir.File("p.bmp"));
    EXPECT_TRUE(loaded.Equals(original));
    TBitmap copy;
    copy.Assign(loaded);
    EXPECT_TRUE(copy.Equals(original));
}

TEST(PlatformBitmap, TopDownAndPalettedFilesLoad) {
    // 2x2 top-down 24-bit: top row red, blue; bottom row green, white.
    TMemoryStream topDown;
    {
        TBitmap bmp = Pattern(2, 2, TPixelFormat::pf24bit);
        bmp.SaveToStream(topDown);
    }
    auto bytes = Bytes(topDown);
    const std::int32_t negative = -2;
    // Offset 22 holds the height; a negative height marks rows stored top-down.
    std::memcpy(&bytes[22], &negative, 4);
    // Swap the two stored rows, so the picture stays the same when read top-down.
    std::vector<std::uint8_t> rows(bytes.begin() + 54, bytes.end());
    // Each 2-pixel 24-bit row takes 6 bytes padded to 8, so the two rows sit at offsets 54 and 62.
    std::copy(rows.begin() + 8, rows.end(), bytes.begin() + 54);
    std::copy(rows.begin(), rows.begin() + 8, bytes.begin() + 62);
    TMemoryStream flipped;
    flipped.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    flipped.SetPosition(0);
    TBitmap loaded;
    loaded.LoadFromStream(flipped);
    EXPECT_TRUE(loaded.Equals(Pattern(2, 2, TPixelFormat::pf24bit)));

    // 3x2 8-bit with a two-entry palette, bottom row first: index 1 then 0.
    std::vector<std::uint8_t> pal(54 + 8 + 8, 0);
    // A hand-built header: offset 10 is the pixel data start (54 plus 8 palette bytes), 14 the
    // info header size, 18 the width, 22 the height, 26 the planes and 28 the bits per pixel.
    pal[0] = 'B';
    pal[1] = 'M';
    pal[10] = 62;
    pal[14] = 40;
    pal[18] = 3;
    pal[22] = 2;
    pal[26] = 1;
    pal[28] = 8;
    pal[46] = 2;                                                  // colours used
    const std::uint8_t palette[8] = {0, 0, 255, 0, 255, 0, 0, 0}; // red, blue (B,G,R,0)
    std::memcpy(&pal[54], palette, 8);
    // Each 3-byte row of indices is padded to 4 bytes, and the first stored row is the bottom one.
    const std::uint8_t pixels[8] = {1, 1, 1, 0, 0, 0, 0, 0};
    std::memcpy(&pal[62], pixels, 8);
    TMemoryStream palStream;
    palStream.WriteBuffer(pal.data(), static_cast<std::int64_t>(pal.size()));
    palStream.SetPosition(0);
    loaded.LoadFromStream(palStream);
    // A paletted file is expanded to 24 bits on load.
    EXPECT_EQ(loaded.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(GetPixel(loaded, 0, 0), 0xFF0000u); // top row: index 0, red
    EXPECT_EQ(GetPixel(loaded, 2, 1), 0x0000FFu); // bottom row: index 1, blue
}

TEST(PlatformBitmap, MalformedFilesAreRefusedAndLeaveTheBitmapAlone) {
    TMemoryStream good;
    Pattern(7, 3, TPixelFormat::pf24bit).SaveToStream(good);
    const auto bytes = Bytes(good);
    // Returns a copy of the good file with a 32-bit little-endian value written at the given
    // offset.
    auto patched = [&](std::size_t at, std::uint32_t value) {
        auto copy = bytes;
        std::memcpy(&copy[at], &value, 4);
        return copy;
    };
    std::vector<std::vector<std::uint8_t>> bad;
    // Truncated copies: an empty file, cuts inside the file header or the info header, the headers
    // alone with no pixels, a cut partway through the pixels, and one byte short.
    for (const std::size_t cut : std::vector<std::size_t>{0, 1, 13, 20, 53, 54, 60, bytes.size() - 1}) {
        bad.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    }
    bad.push_back(patched(0, 0x4141));      // not "BM"
    bad.push_back(patched(10, 20));         // pixel data inside the header
    bad.push_back(patched(18, 0x7FFFFFFF)); // absurd width
    bad.push_back(patched(22, 0x80000000)); // INT32_MIN height
    bad.push_back(patched(14, 0xFFFFFFF0)); // info header size
    bad.push_back(patched(10, 0xFFFFFF00)); // offset far past the end
    for (std::size_t i = 0; i < bad.size(); ++i) {
        TMemoryStream s;
        s.WriteBuffer(bad[i].data(), static_cast<std::int64_t>(bad[i].size()));
        s.SetPosition(0);
        TBitmap bmp;
        // Gives the target bitmap known content, so a failed load that touched it would show in
        // the checks below.
        bmp.SetSize(1, 1);
        bmp.FillColor(0x123456);
        EXPECT_EQ(Message([&] { bmp.LoadFromStream(s); }), "Invalid bitmap") << "case " << i;
        EXPECT_EQ(bmp.Width(), 1);
        EXPECT_EQ(GetPixel(bmp, 0, 0), 0x123456u);
    }
    // Offset 30 is the compression field; the value 1 means RLE8, which is reported as unsupported
    // rather than invalid.
    auto rle = patched(30, 1); // RLE8 compression
    TMemoryStream s;
    s.WriteBuffer(rle.data(), static_cast<std::int64_t>(rle.size()));
    s.SetPosition(0);
    TBitmap bmp;
    EXPECT_NE(Message([&] { bmp.LoadFromStream(s); }).find("Unsupported bitmap format"), std::string::npos);
}

// A header with no width (rows of zero bytes) is an empty picture of that height, not an error; the loader
// once copied those empty rows from a buffer that did not exist (found by the BMP fuzz target).
TEST(PlatformBitmap, ZeroWidthFileLoadsAsAnEmptyPicture) {
    TMemoryStream good;
    Pattern(2, 2, TPixelFormat::pf24bit).SaveToStream(good);
    auto bytes = Bytes(good);
    const std::uint32_t zero = 0;
    std::memcpy(&bytes[18], &zero, 4); // width 0
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    s.SetPosition(0);
    TBitmap bmp;
    // The load succeeds even though pixel bytes follow the header; the result has height 2 and
    // width 0, and counts as Empty.
    bmp.LoadFromStream(s);
    EXPECT_EQ(bmp.Width(), 0);
    EXPECT_EQ(bmp.Height(), 2);
    EXPECT_TRUE(bmp.Empty());
    TBitmap copy;
    // Assign and Equals must also cope with a bitmap that has rows but no pixel bytes.
    copy.Assign(bmp);
    EXPECT_TRUE(copy.Equals(bmp));
}

TEST(PlatformBitmap, ReadsFilesWrittenByFfmpeg) {
    // Skipped unless ffmpeg is on PATH; each case makes a solid red BMP in one pixel format and
    // loads it.
    if (!ToolAvailable("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    struct Case {
        const char* pixelFormat;
        int width;
        int height;
        TPixelFormat loadedAs;
    };
    const Case cases[] = {
        {"bgr24", 5, 3, TPixelFormat::pf24bit},
        {"bgra", 5, 3, TPixelFormat::pf32bit},
        {"pal8", 6, 4, TPixelFormat::pf24bit},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File(std::string(c.pixelFormat) + ".bmp");
        // The lavfi color source with s=WxH and a format filter sets both the size and the stored
        // pixel layout, and -frames:v 1 writes a single image.
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i color=c=red:s=" + std::to_string(c.width) + "x" +
            std::to_string(c.height) + ",format=" + c.pixelFormat + " -frames:v 1 " + path;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        TBitmap bmp;
        bmp.LoadFromFile(path);
        ASSERT_EQ(bmp.Width(), c.width) << c.pixelFormat;
        ASSERT_EQ(bmp.Height(), c.height) << c.pixelFormat;
        EXPECT_EQ(bmp.PixelFormat(), c.loadedAs) << c.pixelFormat;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const std::uint32_t px = GetPixel(bmp, x, y);
                // Paletted output may dither; red must dominate everywhere.
                EXPECT_GE(px >> 16, 0xC0u) << c.pixelFormat << " " << x << "," << y;
                // px & 0xFFFF is green*256 + blue, so this keeps green at most 0x40.
                EXPECT_LE(px & 0xFFFFu, 0x4040u) << c.pixelFormat << " " << x << "," << y;
            }
        }
    }
}
