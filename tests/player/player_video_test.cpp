// The video path: output formats, rotation by display matrix, snapshots whatever the line stride,
// application filter text, and the command-line player.
#include "PlayerHarness.h"

#include "platform/TBitmap.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace quorvex {
namespace {

class PlayerVideo : public ::testing::Test {
protected:
    // The third argument 0 keeps any SDL_AUDIODRIVER already set in the environment.
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SetMainThread();
    }
};

// 90 and 270 degrees swap the 160x96 size, while 0 and 180 keep it.
TEST_F(PlayerVideo, RotationFollowsTheDisplayMatrix) {
    struct Case {
        int degrees;
        int width, height;
    } cases[] = {{0, 160, 96}, {90, 96, 160}, {180, 160, 96}, {270, 96, 160}};
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    for (const Case& c : cases) {
        const std::string plain =
            playertest::MakeClip("rot.mp4", "-f lavfi -i testsrc2=size=160x96:rate=25:duration=1 -c:v "
                                            "libx264 -preset ultrafast -pix_fmt yuv420p");
        // The muxer turns the rotate tag into the track's display matrix when the stream is copied.
        const std::string clip = playertest::MakeClip(
            "rot" + std::to_string(c.degrees) + ".mp4",
            "-i '" + plain + "' -c copy -metadata:s:v:0 rotate=" + std::to_string(c.degrees));
        ASSERT_FALSE(clip.empty());
        player.OpenMovie(clip, false, true);
        // The picture count is taken before opening, so the wait is for a picture from this clip.
        const int pictures = probe.pictures;
        ASSERT_TRUE(PumpUntil([&] { return probe.pictures > pictures; }, 10)) << c.degrees;
        EXPECT_EQ(probe.width, c.width) << c.degrees;
        EXPECT_EQ(probe.height, c.height) << c.degrees;
        EXPECT_EQ(player.VideoWidth(), c.width);
        // Closed before the next angle so the player is reused from a clean state.
        player.CloseMovie();
    }
}

TEST_F(PlayerVideo, YuvModeSnapshotsAndFilterText) {
    // 100 pixels of BGRA are 400 bytes a row, which FFmpeg pads: the snapshot must not be skewed.
    // Left 20 columns blue, the rest red.
    const std::string clip = playertest::MakeClip(
        "odd.mp4",
        "-f lavfi -i color=c=red:size=100x60:rate=25:duration=3,drawbox=x=0:y=0:w=20:h=60:color=blue:t=fill "
        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    ASSERT_FALSE(clip.empty());
    const std::string shot = playertest::TempDir().string() + "/shot.bmp";
    // A stale file from an earlier run is removed, so exists() means a snapshot written by this
    // test.
    std::filesystem::remove(shot);
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    std::vector<std::uint8_t> shotPixels;
    int stride = 0;
    // The previous handler is kept and called first, so the probe keeps counting pictures.
    auto display = player.OnVideoDisplay;
    player.OnVideoDisplay = [&](TObject* sender, AVFrame* frame) {
        display(sender, frame);
        // Captures only once, on the first picture shown after the file appears. Only width*4
        // bytes of each row are copied, so the row padding is left out.
        if (shotPixels.empty() && std::filesystem::exists(shot)) {
            // The saved picture is the one presented right after the request.
            stride = frame->linesize[0];
            for (int y = 0; y < frame->height; ++y) {
                shotPixels.insert(shotPixels.end(), frame->data[0] + y * frame->linesize[0],
                                  frame->data[0] + y * frame->linesize[0] + frame->width * 4);
            }
        }
    };
    // In YUV mode the snapshot request stays pending instead of being written.
    player.SetRGBMode(false);
    player.SaveSnapShot(shot);
    player.OpenMovie(clip, false, true);
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures >= 5; }, 10));
    EXPECT_EQ(probe.format, AV_PIX_FMT_YUV420P);
    EXPECT_FALSE(std::filesystem::exists(shot)) << "no snapshot while pictures are YUV";
    player.CloseMovie();

    // Switching to RGB and reopening lets the pending request be served.
    player.SetRGBMode(true);
    player.OpenMovie(clip, false, true);
    ASSERT_TRUE(PumpUntil([&] { return !shotPixels.empty(); }, 10))
        << "the pending snapshot is taken in RGB mode";
    EXPECT_EQ(probe.format, AV_PIX_FMT_BGRA);
    // A stride above 400 proves the comparison below really crosses padded rows.
    EXPECT_GT(stride, 400) << "the fixture should have padded rows";
    TBitmap bitmap;
    bitmap.LoadFromFile(shot);
    ASSERT_EQ(bitmap.Width(), 100);
    ASSERT_EQ(bitmap.Height(), 60);
    for (int y = 0; y < 60; ++y) {
        // Each 400-byte row of the saved bitmap must equal the unpadded row captured from the
        // displayed frame.
        ASSERT_EQ(std::memcmp(bitmap.ScanLine(y), shotPixels.data() + y * 400, 400), 0) << "row " << y;
    }

    // Filter text: "hflip" mirrors the pictures that follow; a text that does not parse stops the pictures.
    std::vector<std::uint8_t> before(shotPixels.begin(), shotPixels.begin() + 400);
    std::vector<std::uint8_t> firstRow;
    // Records only the first row of each picture for the mirror check.
    player.OnVideoDisplay = [&](TObject* sender, AVFrame* frame) {
        display(sender, frame);
        firstRow.assign(frame->data[0], frame->data[0] + 400);
    };
    player.SetVideoFilters("hflip");
    EXPECT_TRUE(player.FilterChanged());
    // FilterChanged() reports true until the new filter text has been taken up.
    ASSERT_TRUE(PumpUntil([&] { return !player.FilterChanged(); }, 10));
    const int pictures = probe.pictures;
    // Waiting for more than two further pictures ensures filtered ones have been shown.
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures > pictures + 2; }, 10));
    // In BGRA order, byte 0 is blue and byte 2 is red.
    auto blue = [](const std::uint8_t* bgra) { return bgra[0] > 150 && bgra[2] < 100; };
    EXPECT_TRUE(blue(before.data() + 5 * 4)) << "blue on the left before";
    EXPECT_FALSE(blue(firstRow.data() + 5 * 4)) << "mirrored: red on the left";
    // Mirroring 100 columns maps column 4 to 95, so blue from the left edge now appears at column
    // 95.
    EXPECT_TRUE(blue(firstRow.data() + 95 * 4)) << "mirrored: blue on the right";
    player.SetVideoFilters("nosuchfilter=1");
    PumpFor(0.3);
    // The first 0.3 s lets pictures already in flight drain before the count is sampled.
    const int stopped = probe.pictures;
    PumpFor(0.5);
    EXPECT_LE(probe.pictures, stopped + 1) << "an invalid filter text ends the video thread";
    EXPECT_NE(player.LastErrorMessage().find("Parse Graph Failed with Filter nosuchfilter=1"),
              std::string::npos)
        << player.LastErrorMessage();
    EXPECT_TRUE(player.Playing()) << "audio goes on";
    player.CloseMovie();
}

TEST_F(PlayerVideo, HardwareRequestFallsBackToSoftware) {
    // No GPU here: the device cannot be created and the pictures come from the software decoder.
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    player.HardwareAccelerated = true;
    player.OpenMovie(playertest::AVClip(2.0), false, true);
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures >= 3; }, 10));
    // With default settings, software-decoded pictures still arrive as BGRA.
    EXPECT_EQ(probe.format, AV_PIX_FMT_BGRA);
    player.CloseMovie();
}

// Runs the built player through the shell with a dummy audio driver and the sanitizer
// suppressions, with stderr merged into the output. The wait status is returned through status.
std::string RunCli(const std::string& args, int& status) {
    const std::string cmd = "SDL_AUDIODRIVER=dummy TSAN_OPTIONS=suppressions=" + std::string(QV_SOURCE_DIR) +
                            "/tests/player/tsan.supp '" + std::string(QV_BUILD_BIN_DIR) + "/quorvex' play " +
                            args + " 2>&1";
    // The deleter closes the pipe if anything throws before the explicit close.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 512> buf{};
    while (pipe && fgets(buf.data(), buf.size(), pipe.get())) {
        out += buf.data();
    }
    // release() hands the stream over so the deleter does not close it a second time; the value is
    // a raw wait status, read with WEXITSTATUS.
    status = pclose(pipe.release());
    return out;
}

TEST(PlayerCli, PlayReportsStatisticsAndErrors) {
    const std::string clip = playertest::AVClip(2.0);
    int status = 0;
    // Paths are wrapped in single quotes for the shell.
    const std::string out = RunCli("'" + clip + "' --stats --seek 1.0", status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    // The statistics are checked as quoted keys in the output, not as parsed values.
    for (const char* key :
         {"\"PicturesPresented\"", "\"PicturesDropped\"", "\"AVOffsetP50Ms\"", "\"AVOffsetP95Ms\"",
          "\"AVOffsetMaxMs\"", "\"FirstPictureMs\"", "\"SeekMs\"", "\"PeakRssKb\""}) {
        EXPECT_NE(out.find(key), std::string::npos) << key << "\n" << out;
    }
    EXPECT_NE(out.find("\"PlaybackFinished\": true"), std::string::npos) << out;
    const std::string missing = RunCli("/nonexistent/clip.mp4", status);
    // An unopenable file must give a nonzero exit code along with the error text.
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(missing.find("Failed to open the file:Can not open file /nonexistent/clip.mp4 with error!"),
              std::string::npos)
        << missing;
}

} // namespace
} // namespace quorvex
