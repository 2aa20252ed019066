// Thumbnails of whole files: the picture nearest to the asked time (not the key frame before it), its
// content against the ffmpeg tool's decoding of that time, and the short files a seek overshoots.
#include "probe/TThumbnailer.h"

#include "platform/Exception.h"
#include "platform/TBitmap.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace quorvex {
namespace {

using qvtest::Ffmpeg;
using qvtest::TempDir;

// Mean absolute difference (0..255) between a thumbnail and the ffmpeg tool's picture of file at seconds,
// scaled to the thumbnail's size; -1 when the tool gives no picture of that size.
double differenceFromTool(const TBitmap& bitmap, const std::string& file, double seconds) {
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    const qvtest::CommandResult r = qvtest::Run(
        {"ffmpeg", "-nostdin", "-v", "error", "-ss", std::to_string(seconds), "-i", file, "-frames:v", "1",
         "-s", std::to_string(w) + "x" + std::to_string(h), "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    if (r.exitCode != 0 || r.out.size() != static_cast<std::size_t>(w) * h * 3) {
        return -1;
    }
    double sum = 0;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < w * 3; ++x) {
            sum += std::abs(static_cast<int>(row[x]) - static_cast<int>(static_cast<std::uint8_t>(
                                                           r.out[static_cast<std::size_t>(y) * w * 3 + x])));
        }
    }
    return sum / (static_cast<double>(w) * h * 3);
}

// 4 s of a moving pattern at 25 pictures per second, one key frame at the start, B-pictures.
class ThumbnailerClip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        FDir = new TempDir();
        FClip = FDir->File("moving.mp4");
        Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=4", "-c:v", "libx264", "-preset", "veryfast",
                "-g", "100", "-bf", "2", "-pix_fmt", "yuv420p", FClip});
    }
    static void TearDownTestSuite() {
        delete FDir;
        FDir = nullptr;
    }
    static TempDir* FDir;
    static std::string FClip;
};

TempDir* ThumbnailerClip::FDir = nullptr;
std::string ThumbnailerClip::FClip;

TEST_F(ThumbnailerClip, TakesThePictureNearestToTheAskedTimeWithTheToolsContent) {
    struct Case {
        TThumbnailPosition position;
        double pictureSeconds; // the nearest picture's time
    };
    auto at = [](double seconds) {
        TThumbnailPosition p;
        p.Kind = TThumbnailPosition::tpTime;
        p.Time = std::llround(seconds * 1e6);
        return p;
    };
    TThumbnailPosition half;
    half.Share = 0.5;
    const Case cases[] = {
        {at(2.0), 2.0}, {at(2.03), 2.04}, {at(1.97), 1.96}, {at(3.5), 3.48}, {half, 2.0}, {at(0), 0.0},
    };
    TThumbnailer thumbnailer;
    thumbnailer.SetSize(160);
    for (const Case& c : cases) {
        SCOPED_TRACE("picture at " + std::to_string(c.pictureSeconds));
        thumbnailer.Take(FClip, c.position);
        EXPECT_EQ(thumbnailer.Bitmap().Width(), 160);
        EXPECT_EQ(thumbnailer.Bitmap().Height(), 120);
        EXPECT_NEAR(static_cast<double>(thumbnailer.PictureTime()) / 1e6, c.pictureSeconds, 0.001);
        EXPECT_LT(differenceFromTool(thumbnailer.Bitmap(), FClip, c.pictureSeconds), 4.0);
        // The pattern moves: the key frame's picture (the start) is far from any later one.
        if (c.pictureSeconds > 0) {
            EXPECT_GT(differenceFromTool(thumbnailer.Bitmap(), FClip, 0.0), 10.0);
        }
    }
}

TEST(Thumbnailer, TimesCountFromTheStartOfTheInput) {
    TempDir dir;
    TThumbnailer thumbnailer;
    thumbnailer.SetSize(160);
    TThumbnailPosition at;
    at.Kind = TThumbnailPosition::tpTime;
    at.Time = 500000;
    // Inputs whose time stamps start at 1 s: MP4 says so in its header, Matroska only in its packets.
    for (const char* name : {"late.mp4", "late.mkv"}) {
        SCOPED_TRACE(name);
        const std::string file = dir.File(name);
        Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2", "-f", "lavfi", "-i", "sine=d=2", "-c:v",
                "libx264", "-preset", "veryfast", "-output_ts_offset", "1", file});
        thumbnailer.Take(file, at);
        const double seconds = static_cast<double>(thumbnailer.PictureTime()) / 1e6;
        EXPECT_NEAR(seconds, 0.5, 0.025); // the pictures nearest to 0.5 s lie 20 ms or less from it
        EXPECT_LT(differenceFromTool(thumbnailer.Bitmap(), file, seconds), 4.0);
    }
}

TEST(Thumbnailer, APictureFileIsItsOwnThumbnail) {
    TempDir dir;
    // A single JPEG: its demuxer cannot seek back to the picture once a seek has passed it.
    const std::string photo = dir.File("photo.jpg");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240", "-frames:v", "1", photo});
    TThumbnailer thumbnailer;
    thumbnailer.SetSize(160);
    thumbnailer.Take(photo, TThumbnailPosition{});
    EXPECT_EQ(thumbnailer.Bitmap().Width(), 160);
    EXPECT_EQ(thumbnailer.Bitmap().Height(), 120);
    EXPECT_LT(differenceFromTool(thumbnailer.Bitmap(), photo, 0), 4.0);
}

TEST(Thumbnailer, TurnsThePictureAsTheDisplayMatrixSays) {
    TempDir dir;
    TThumbnailer thumbnailer;
    thumbnailer.SetSize(160);
    TThumbnailPosition at;
    at.Kind = TThumbnailPosition::tpTime;
    at.Time = 1000000;
    const std::string plain = dir.File("plain.mp4");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2", "-c:v", "libx264", "-preset", "veryfast",
            plain});
    for (const char* rotate : {"90", "180", "270"}) {
        SCOPED_TRACE(std::string("rotate=") + rotate);
        // The muxer writes the tag as the stream's display matrix when the stream is copied.
        const std::string file = dir.File(std::string("turned") + rotate + ".mp4");
        Ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", std::string("rotate=") + rotate, file});
        thumbnailer.Take(file, at);
        const bool upright = std::string(rotate) == "180";
        EXPECT_EQ(thumbnailer.Bitmap().Width(), upright ? 160 : 120);
        EXPECT_EQ(thumbnailer.Bitmap().Height(), upright ? 120 : 160);
        // The tool turns the picture before scaling it, we after: the colour edges of the pattern differ by
        // a pixel here and there (about 6), a picture turned the wrong way by far more.
        EXPECT_LT(differenceFromTool(thumbnailer.Bitmap(), file, 1.0), 8.0);
    }
}

TEST_F(ThumbnailerClip, FilesWithoutPicturesSayWhy) {
    TempDir dir;
    const std::string audio = dir.File("tone.wav");
    Ffmpeg({"-f", "lavfi", "-i", "sine=d=1", audio});
    TThumbnailer thumbnailer;
    thumbnailer.Take(FClip, TThumbnailPosition{});
    const int width = thumbnailer.Bitmap().Width();
    struct Case {
        std::string file;
        std::string message;
    };
    for (const Case& c :
         {Case{audio, "no video stream"}, Case{dir.File("missing.mp4"), "cannot open the input"}}) {
        try {
            thumbnailer.Take(c.file, TThumbnailPosition{});
            ADD_FAILURE() << c.file << " gave a thumbnail";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(thumbnailer.Bitmap().Width(), width) << "the last thumbnail stays";
    }
}

// Transport streams: seeks there land on any packet, and a cut one may start long before its first key frame.
TEST(Thumbnailer, TransportStreamsGiveAPictureWhereverTheirKeyFramesLie) {
    TempDir dir;
    // MPEG-2 4:2:2 interlaced, DTS and MP2 sound, 0.13 s.
    const std::string brief = dir.File("brief-422.ts");
    Ffmpeg({"-f",      "lavfi",       "-i",       "testsrc2=s=720x576:r=25",
            "-f",      "lavfi",       "-i",       "sine=r=48000",
            "-f",      "lavfi",       "-i",       "sine=f=880:r=48000",
            "-t",      "0.13",        "-map",     "0:v",
            "-map",    "1:a",         "-map",     "2:a",
            "-c:v",    "mpeg2video",  "-pix_fmt", "yuv422p",
            "-flags",  "+ilme+ildct", "-top",     "1",
            "-bf",     "2",           "-c:a:0",   "dca",
            "-strict", "-2",          "-c:a:1",   "mp2",
            "-f",      "mpegts",      brief});
    // Cut 0.4 s into a stream with a key frame every second, the pictures before the next key frame kept:
    // the first key frame lies 0.68 s in, past 10 % of the 2.6 s.
    const std::string whole = dir.File("whole.ts");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=720x576:r=25:d=3", "-c:v", "mpeg2video", "-pix_fmt", "yuv422p",
            "-flags", "+ilme+ildct", "-g", "25", "-bf", "2", "-f", "mpegts", whole});
    const std::string cut = dir.File("cut.ts");
    Ffmpeg({"-i", whole, "-ss", "0.4", "-c", "copy", "-copyinkf", "-f", "mpegts", cut});
    struct Case {
        std::string file;
        double share;
        double latestSeconds; // the picture lies at most here
    };
    const Case cases[] = {{brief, 0.1, 0.1}, {brief, 0.9, 0.2}, {cut, 0.1, 0.8}};
    TThumbnailer thumbnailer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " at " + std::to_string(c.share));
        TThumbnailPosition position;
        position.Share = c.share;
        EXPECT_NO_THROW(thumbnailer.Take(c.file, position));
        EXPECT_EQ(thumbnailer.Bitmap().Width(), 256);
        EXPECT_GE(thumbnailer.PictureTime(), 0);
        EXPECT_LE(static_cast<double>(thumbnailer.PictureTime()) / 1e6, c.latestSeconds);
    }
}

} // namespace
} // namespace quorvex
