// The real lumivane program on a private X server, with one file argument: its window appears with the
// caption "Lumivane", the view shows the clip's picture with its aspect ratio kept, and at the end of the
// clip the caption reports the finish.
#include "QtTestSupport.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "X11Programs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using lvtest::TChild;
using lvtest::TWindowNames;

TEST(LumivaneProgram, OpensItsArgumentShowsThePictureAndReportsTheEnd) {
    qvtest::SkipLeakCheck = true;
    qttest::XvfbServer server;
    if (server.Display().empty()) {
        GTEST_SKIP() << "Xvfb did not start";
    }
    qvtest::TempDir dir;
    const std::string clip = dir.File("quadrants.mkv");
    qvtest::Ffmpeg({"-f", "lavfi", "-i",
                    "color=red:s=160x90:d=3:r=10[a];color=lime:s=160x90:d=3:r=10[b];"
                    "color=blue:s=160x90:d=3:r=10[c];color=white:s=160x90:d=3:r=10[d];"
                    "[a][b]hstack[t];[c][d]hstack[u];[t][u]vstack",
                    "-c:v", "ffv1", "-pix_fmt", "yuv420p", clip});
    ::setenv("DISPLAY", server.Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    // The program runs Qt's X11 platform: under the address sanitizer its leak check is left out for the
    // reason given in tests/support/TestMain.h.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);

    TWindowNames names(server.Display());
    ASSERT_TRUE(names.Ready());
    TChild program({(qvtest::BuildBinDir() / "lumivane").string(), clip});
    const auto hasName = [&](const std::string& prefix) {
        for (const std::string& n : names.Names()) {
            if (n.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    const auto waitFor = [&](const std::function<bool()>& done, int limit_ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < limit_ms && program.Running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return hasName("Lumivane"); }, 20000)) << "no window titled Lumivane";

    // The screen, through this process's own connection.
    int argc = 1;
    char name[] = "lvtest";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QImage shot;
    QRect red;
    const auto redBox = [&] {
        shot = app.primaryScreen()->grabWindow(0).toImage();
        int left = shot.width(), top = shot.height(), right = -1, bottom = -1;
        for (int y = 0; y < shot.height(); y += 1) {
            for (int x = 0; x < shot.width(); x += 1) {
                if (qttest::Near(shot.pixelColor(x, y), QColor(255, 0, 0), 40)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        red = right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
        return red.width() > 100;
    };
    ASSERT_TRUE(waitFor(redBox, 10000)) << "the clip's picture did not appear";
    // The red quadrant is a quarter of a 16:9 picture, scaled up to the view with its shape kept; the green
    // quadrant sits to its right.
    EXPECT_NEAR(static_cast<double>(red.width()) / red.height(), 16.0 / 9.0, 0.06)
        << red.width() << "x" << red.height();
    EXPECT_TRUE(qttest::Near(shot.pixelColor(red.right() + red.width() / 2, red.center().y()),
                             QColor(0, 255, 0), 40));
    EXPECT_TRUE(qttest::Near(shot.pixelColor(red.center().x(), red.bottom() + red.height() / 2),
                             QColor(0, 0, 255), 40));
    EXPECT_TRUE(waitFor([&] { return hasName("Playback Finished at "); }, 15000))
        << "the end was not reported";
}

} // namespace
