// The preview control (offscreen platform): first frame, jumps, stepping to the end, the error texts, a
// 4:2:2 picture upright with its colours, painting.
#include "QtTestSupport.h"
#include "TestSupport.h"

#include "binding/AVHelpers.h"
#include "qt/TAVPreview.h"

#include <QApplication>
#include <QPixmap>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <thread>

namespace quorvex {
namespace {

// The tests run on Qt's offscreen platform. Error dialogs go into FDialogs rather than on screen,
// so a test can check which texts would have been shown.
class QtPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        FApp = std::make_unique<QApplication>(FArgc, FArgv);
        // The handler receives a title and a text; only the text is kept.
        SetErrorDlgHandler([this](const std::string&, const std::string& text) { FDialogs.push_back(text); });
    }
    void TearDown() override {
        // The handler captures this, so it is cleared before the fixture goes away. Otherwise a
        // later dialog would write into a destroyed vector.
        SetErrorDlgHandler({});
        FApp.reset();
    }

    // 2 s of testsrc2 at 10 fps, H.264 with B-frames (the decoder holds pictures back), a closed group of
    // pictures every 5 frames.
    std::string Clip() {
        const std::string path = FDir.File("clip.mkv");
        // -g 5 with -keyint_min 5 and no scene-cut detection places a key frame every 5 frames. At
        // 10 fps that is frames 0, 5, 10 and 15, so 1.0 s is frame 10 and lands on a key frame.
        qvtest::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=2", "-c:v", "libx264",
                        "-preset", "veryfast", "-bf", "2", "-g", "5", "-keyint_min", "5", "-sc_threshold",
                        "0", "-pix_fmt", "yuv420p", path});
        return path;
    }
    // Four flat quadrants (red, green / blue, white) in 4:2:2.
    std::string Quadrants422() {
        const std::string path = FDir.File("q422.mkv");
        // Each 32x24 quadrant is stacked two by two, giving a 64x48 picture; 0.5 s at 10 fps is 5
        // frames.
        qvtest::Ffmpeg({"-f", "lavfi", "-i",
                        "color=red:s=32x24:d=0.5:r=10[a];color=lime:s=32x24:d=0.5:r=10[b];"
                        "color=blue:s=32x24:d=0.5:r=10[c];color=white:s=32x24:d=0.5:r=10[d];"
                        "[a][b]hstack[t];[c][d]hstack[u];[t][u]vstack",
                        "-c:v", "ffv1", "-pix_fmt", "yuv422p", path});
        return path;
    }
    // Frame n of file as BGRA decoded by the ffmpeg tool.
    std::string Reference(const std::string& file, int n) {
        const std::string out = FDir.File("ref" + std::to_string(n) + ".raw");
        // The comma in eq(n,N) is escaped because commas separate filters in a filter graph. The
        // output is raw BGRA, width times height times 4 bytes.
        qvtest::Ffmpeg({"-i", file, "-vf", "select=eq(n\\," + std::to_string(n) + ")", "-frames:v", "1", "-f",
                        "rawvideo", "-pix_fmt", "bgra", out});
        std::ifstream in(out, std::ios::binary);
        // The whole file is read. If ffmpeg wrote nothing the string is empty, and Difference
        // turns that into 1e9.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Mean absolute difference per byte between the shown picture (top row first) and a BGRA reference.
    static double Difference(const TBitmap& bitmap, const std::string& bgra) {
        const int w = bitmap.Width();
        const int h = bitmap.Height();
        if (bgra.size() != static_cast<std::size_t>(w) * h * 4) {
            return 1e9;
        }
        double sum = 0;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = bitmap.ScanLine(y);
            for (int x = 0; x < w * 4; ++x) {
                if (x % 4 != 3) {
                    // Both operands promote to int, so the subtraction can go negative before abs.
                    sum += std::abs(row[x] -
                                    static_cast<std::uint8_t>(bgra[static_cast<std::size_t>(y) * w * 4 + x]));
                }
            }
        }
        return sum / (w * h * 3.0);
    }

    // Members are destroyed in reverse order: FApp first, the temporary directory last.
    qvtest::TempDir FDir;
    std::vector<std::string> FDialogs;
    int FArgc = 1;
    char FName[8] = "qttest";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApp;
};

TEST_F(QtPreviewTest, FirstFrameJumpsAndRefusals) {
    const std::string clip = Clip();
    TAVPreview preview;
    preview.SetInputFile(clip);
    preview.SetActive(true);
    ASSERT_TRUE(preview.Active()) << preview.ErrorMessage();
    EXPECT_TRUE(preview.ErrorMessage().empty());
    // 20 frames at 10 fps give 2.0 s; the 0.05 margin allows for how the duration is rounded.
    EXPECT_NEAR(preview.Duration(), 2.0, 0.05);
    EXPECT_EQ(preview.Bitmap().Width(), 160);
    EXPECT_EQ(preview.Bitmap().Height(), 120);
    EXPECT_DOUBLE_EQ(preview.timestamp(), 0.0);
    EXPECT_LT(Difference(preview.Bitmap(), Reference(clip, 0)), 3.0);

    // 1.0 s times 10 fps selects reference frame 10.
    preview.Settimestamp(1.0); // a key frame
    EXPECT_DOUBLE_EQ(preview.timestamp(), 1.0);
    EXPECT_LT(Difference(preview.Bitmap(), Reference(clip, 10)), 3.0);

    // Back to the very start, which needs a real seek once reading has moved on.
    preview.Settimestamp(0.0);
    EXPECT_DOUBLE_EQ(preview.timestamp(), 0.0);
    EXPECT_LT(Difference(preview.Bitmap(), Reference(clip, 0)), 3.0);

    // A copy of the picture, so the refused jump below can be shown to leave it unchanged.
    const TBitmap before = preview.Bitmap();
    // 5.0 is past the 2 s duration. The jump is refused through the dialog, and both the timestamp
    // and the picture stay as they were.
    preview.Settimestamp(5.0);
    ASSERT_EQ(FDialogs, std::vector<std::string>{"timestamp can not be large than stream duration!"});
    EXPECT_DOUBLE_EQ(preview.timestamp(), 0.0);
    EXPECT_TRUE(preview.Bitmap().Equals(before));

    // A new file blanks the control until it is activated again.
    preview.SetInputFile(clip);
    EXPECT_FALSE(preview.Active());
    preview.resize(40, 30);
    // Tolerance 0: an inactive control paints pure black at its centre.
    EXPECT_TRUE(qttest::Near(preview.grab().toImage().pixelColor(20, 15), Qt::black, 0));
}

TEST_F(QtPreviewTest, NextFrameStepsToTheEndAndKeepsTheLastFrame) {
    const std::string clip = Clip();
    TAVPreview preview;
    preview.SetInputFile(clip);
    preview.SetActive(true);
    ASSERT_TRUE(preview.Active());
    // Seeded with the first frame's timestamp, 0, so the set can reach all 20 values.
    std::set<double> seen{preview.timestamp()};
    // 30 steps are 10 more than the clip has frames. The extra calls must leave the last frame, at
    // 1.9 s, in place and the control still active.
    for (int i = 0; i < 30; ++i) {
        preview.NextFrame();
        seen.insert(preview.timestamp());
    }
    // Every one of the 20 frames was shown once, the last one included, and it stays.
    EXPECT_EQ(seen.size(), 20u);
    EXPECT_NEAR(preview.timestamp(), 1.9, 1e-6);
    EXPECT_LT(Difference(preview.Bitmap(), Reference(clip, 19)), 3.0);
    EXPECT_TRUE(preview.Active());
}

TEST_F(QtPreviewTest, Picture422IsUprightWithItsColoursAndFillsTheControl) {
    TAVPreview preview;
    preview.SetInputFile(Quadrants422());
    preview.SetActive(true);
    ASSERT_TRUE(preview.Active()) << preview.ErrorMessage();
    ASSERT_EQ(preview.Bitmap().Width(), 64);
    ASSERT_EQ(preview.Bitmap().Height(), 48);
    for (int q = 0; q < 4; ++q) {
        // These are the centres of the four 32x24 quadrants: (16,12), (48,12), (16,36) and
        // (48,36).
        const int x = q % 2 == 0 ? 16 : 48;
        const int y = q < 2 ? 12 : 36;
        const std::uint8_t* p = preview.Bitmap().ScanLine(y) + x * 4;
        // The bitmap is BGRA, so red is the byte at offset 2.
        const QColor got(p[2], p[1], p[0]);
        EXPECT_TRUE(qttest::Near(got, qttest::kQuadrants[q], 6)) << q << ": " << qttest::Describe(got);
    }
    // Painted stretched over the whole control, aspect ratio not kept.
    preview.resize(300, 100);
    // The area equals the picture, so every bar has zero width and only the quadrant and corner
    // checks apply.
    qttest::ExpectQuadrants(preview.grab().toImage(), QRect(0, 0, 300, 100), QRect(0, 0, 300, 100));
}

TEST_F(QtPreviewTest, OpeningFailuresLeaveItInactiveWithTheirText) {
    const std::string audio = FDir.File("tone.wav");
    qvtest::Ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.5", audio});
    const std::string missing = FDir.File("missing.mkv");
    struct Case {
        std::string file;
        std::string message;
    } cases[] = {
        {audio, "Find Video Stream Information failed!"},
        {missing, "Can not open the file " + missing},
    };
    TAVPreview preview;
    // One control is reused for both cases, so a failure must also reset whatever the previous
    // attempt left behind.
    for (const Case& c : cases) {
        preview.SetInputFile(c.file);
        preview.SetActive(true);
        EXPECT_FALSE(preview.Active());
        EXPECT_EQ(preview.ErrorMessage(), c.message);
    }
    // Opening errors go to ErrorMessage only, never to the dialog handler.
    EXPECT_TRUE(FDialogs.empty());
    // A later success clears the text.
    preview.SetInputFile(Quadrants422());
    preview.SetActive(true);
    EXPECT_TRUE(preview.Active());
    EXPECT_TRUE(preview.ErrorMessage().empty());
}

TEST_F(QtPreviewTest, StalledSourceIsAbortedByTheReadTimeout) {
    qvtest::SilentServer server;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/clip.mkv";
    std::atomic<bool> returned{false};
    std::atomic<bool> released{false};
    // A preview without a read time-out waits for ever: the server is closed after 20 s so the test ends.
    std::thread releaser([&] {
        // 200 waits of 100 ms give the 20 s limit before the server is released.
        for (int i = 0; i < 200 && !returned; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!returned) {
            released = true;
            server.Release();
        }
    });
    TAVPreview preview;
    // With a read time-out set, opening the stalled URL must give up on its own before the 20 s
    // release.
    preview.SetReadTimeout(1000000);
    preview.SetInputFile(url);
    preview.SetActive(true);
    // Set only after SetActive returns. The releaser then exits within 100 ms without releasing
    // the server.
    returned = true;
    releaser.join();
    // released is true only if SetActive stayed blocked for the full 20 s.
    EXPECT_FALSE(released) << "the preview waited for the stalled source";
    EXPECT_FALSE(preview.Active());
    EXPECT_EQ(preview.ErrorMessage(), "Can not open the file " + url);
}

TEST_F(QtPreviewTest, DesigningRefusesActivation) {
    TAVPreview preview;
    // In design mode activation is refused with a dialog text rather than an ErrorMessage.
    preview.SetDesigning(true);
    preview.SetInputFile(Quadrants422());
    preview.SetActive(true);
    EXPECT_FALSE(preview.Active());
    EXPECT_EQ(FDialogs, std::vector<std::string>{"You can only set active=true at runtime!"});
}

TEST_F(QtPreviewTest, ToolWritesThePreviewPictureAndNeedsADisplayForAWindow) {
    const std::string image = FDir.File("preview.png");
    // Runs the built quorvex executable as a child process, so the test covers its command-line
    // handling and exit codes.
    const std::string quorvex = (qvtest::BuildBinDir() / "quorvex").string();
    const auto written =
        qvtest::Run({quorvex, "preview", Quadrants422(), "--out", image, "--size", "200x100"});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    // The PNG must be the 200x100 stretched picture, checked the same way as the control's
    // painting.
    qttest::ExpectQuadrants(QImage(QString::fromStdString(image)), QRect(0, 0, 200, 100),
                            QRect(0, 0, 200, 100));

    const auto missing = qvtest::Run({quorvex, "preview", FDir.File("none.mkv"), "--out", image});
    EXPECT_NE(missing.exitCode, 0);
    // A failed open gives a non-zero exit and the control's error text on stderr.
    EXPECT_NE(missing.err.find("Can not open the file"), std::string::npos) << missing.err;

    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // The display variables were removed from this process's environment just before this run. The
    // next test's SetUp sets QT_QPA_PLATFORM again, because it overwrites the variable.
    const auto window = qvtest::Run({quorvex, "play", "--window", Quadrants422()});
    EXPECT_NE(window.exitCode, 0);
    // The window command must fail with a message that names the missing display.
    EXPECT_NE(window.err.find("needs a display"), std::string::npos) << window.err;
}

} // namespace
} // namespace quorvex
