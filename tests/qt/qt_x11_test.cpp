// The video view on a real X server (a private Xvfb): SDL draws into the widget's own window. Checked on
// screenshots of the server: place, size and colours in both picture formats, the same picture as the
// software path, resizing, hiding; real pointer input through the server reaching the view's events; a
// player's pictures on screen, and the windowed player of the command-line tool showing a whole file.
#include "QtTestSupport.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "player/SDLEntryPoints.h"
#include "player/TAVPlayer.h"
#include "qt/TAVSDLView.h"
#include "qt/TQtMainThreadBinding.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace {

using qttest::MakeQuadrantFrame;

const QColor kBackground(64, 48, 32);

class QtX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        qvtest::SkipLeakCheck = true;
        FServer = std::make_unique<qttest::XvfbServer>();
        if (FServer->Display().empty()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
        ::setenv("DISPLAY", FServer->Display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        FApp = std::make_unique<QApplication>(FArgc, FArgv);
        FWindow = std::make_unique<QWidget>();
        FWindow->setAutoFillBackground(true);
        QPalette palette = FWindow->palette();
        palette.setColor(QPalette::Window, kBackground);
        FWindow->setPalette(palette);
        FWindow->setGeometry(50, 40, 1100, 900);
        FView = new TAVSDLView(FWindow.get());
        FView->setGeometry(30, 20, 800, 800);
        FWindow->show();
        Pump([&] { return FWindow->windowHandle() && FWindow->windowHandle()->isExposed(); }, 5000);
    }
    void TearDown() override {
        FWindow.reset();
        FApp.reset();
        // SDL's own connection to the server must close before the server goes.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        FServer.reset();
    }

    static void Pump(const std::function<bool()>& done, int limit_ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < limit_ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    // The screen under the view, once the colour expected at probe (view coordinates) shows or after a
    // bounded wait.
    QImage ScreenOfView(QPoint probe, const QColor& expected) {
        QImage shot;
        Pump(
            [&] {
                const QPoint origin = FView->mapToGlobal(QPoint(0, 0));
                shot = FApp->primaryScreen()->grabWindow(0).toImage().copy(QRect(origin, FView->size()));
                return qttest::Near(shot.pixelColor(probe), expected);
            },
            3000);
        return shot;
    }

    int FArgc = 1;
    char FName[8] = "qttest";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<qttest::XvfbServer> FServer;
    std::unique_ptr<QApplication> FApp;
    std::unique_ptr<QWidget> FWindow;
    TAVSDLView* FView = nullptr;
};

TEST_F(QtX11Test, PictureOnScreenMatchesSoftwarePath) {
    ASSERT_TRUE(FView->NativeRendering());
    struct Case {
        AVPixelFormat format;
        bool negative;
        QSize view;
        int fw, fh;
        AVRational sar;
        QRect expected;
    } cases[] = {
        {AV_PIX_FMT_BGRA, false, QSize(800, 800), 1920, 1080, {1, 1}, QRect(0, 175, 800, 450)},
        {AV_PIX_FMT_YUV420P, false, QSize(800, 800), 1920, 1080, {1, 1}, QRect(0, 175, 800, 450)},
        {AV_PIX_FMT_YUV420P, true, QSize(1000, 500), 720, 576, {16, 15}, QRect(167, 0, 666, 500)},
        {AV_PIX_FMT_BGRA, true, QSize(1000, 500), 720, 576, {16, 15}, QRect(167, 0, 666, 500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + (c.negative ? " bottom-up " : " ") +
                     std::to_string(c.view.width()) + "x" + std::to_string(c.view.height()));
        FView->resize(c.view);
        auto frame = MakeQuadrantFrame(c.format, c.fw, c.fh, c.negative, c.sar);
        ASSERT_TRUE(frame);
        FView->DoVideoDisplay(frame.get());
        const QPoint probe = c.expected.topLeft() + QPoint(c.expected.width() / 4, c.expected.height() / 4);
        const QImage screen = ScreenOfView(probe, qttest::kQuadrants[0]);
        qttest::ExpectQuadrants(screen, QRect(QPoint(0, 0), c.view), c.expected);

        TAVSDLView software(nullptr, TSDLRenderPath::Software);
        software.setAttribute(Qt::WA_DontShowOnScreen);
        software.resize(c.view);
        software.show();
        software.DoVideoDisplay(frame.get());
        const QImage grabbed = software.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(grabbed.size(), screen.size());
        int differing = 0;
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                if (!qttest::Near(screen.pixelColor(x, y), grabbed.pixelColor(x, y), 32)) {
                    ++differing;
                }
            }
        }
        // Scaling may blend differently along the quadrant borders; nothing else may differ.
        EXPECT_LT(differing, screen.width() * 8) << differing << " pixels differ";
    }
}

TEST_F(QtX11Test, ResizeAndVisibilityFollowTheWidget) {
    auto frame = MakeQuadrantFrame(AV_PIX_FMT_YUV420P, 320, 180, false);
    FView->DoVideoDisplay(frame.get());
    qttest::ExpectQuadrants(ScreenOfView(QPoint(200, 275), qttest::kQuadrants[0]), QRect(0, 0, 800, 800),
                            QRect(0, 175, 800, 450));

    // Smaller: the picture follows at once (the last one is drawn again), the uncovered part shows the
    // parent.
    FView->resize(400, 600);
    Pump([] { return false; }, 100);
    const QRect small = TAVSDLView::DisplayRect(400, 600, 320, 180, 1, 1);
    qttest::ExpectQuadrants(ScreenOfView(small.topLeft() + QPoint(100, 20), qttest::kQuadrants[0]),
                            QRect(0, 0, 400, 600), small);
    const QPoint outside = FView->mapToGlobal(QPoint(600, 700));
    QImage full = FApp->primaryScreen()->grabWindow(0).toImage();
    EXPECT_TRUE(qttest::Near(full.pixelColor(outside), kBackground, 8))
        << qttest::Describe(full.pixelColor(outside));

    FView->hide();
    const QPoint inside = FView->mapToGlobal(QPoint(200, 300));
    Pump(
        [&] {
            full = FApp->primaryScreen()->grabWindow(0).toImage();
            return qttest::Near(full.pixelColor(inside), kBackground, 8);
        },
        3000);
    EXPECT_TRUE(qttest::Near(full.pixelColor(inside), kBackground, 8))
        << qttest::Describe(full.pixelColor(inside));

    FView->show();
    qttest::ExpectQuadrants(ScreenOfView(small.topLeft() + QPoint(100, 20), qttest::kQuadrants[0]),
                            QRect(0, 0, 400, 600), small);
    EXPECT_EQ(FView->PicturesDrawn(), 1);
}

// The server's test extension, bound at run time (only its shared library is installed): moves the pointer
// and presses buttons as a user would.
class TFakeInput {
public:
    explicit TFakeInput(const std::string& display) {
        FX11 = ::dlopen("libX11.so.6", RTLD_NOW);
        FXtst = ::dlopen("libXtst.so.6", RTLD_NOW);
        if (!FX11 || !FXtst) {
            return;
        }
        open_ = reinterpret_cast<OpenFn>(::dlsym(FX11, "XOpenDisplay"));
        close_ = reinterpret_cast<CloseFn>(::dlsym(FX11, "XCloseDisplay"));
        flush_ = reinterpret_cast<CloseFn>(::dlsym(FX11, "XFlush"));
        motion_ = reinterpret_cast<MotionFn>(::dlsym(FXtst, "XTestFakeMotionEvent"));
        button_ = reinterpret_cast<ButtonFn>(::dlsym(FXtst, "XTestFakeButtonEvent"));
        if (open_ && close_ && flush_ && motion_ && button_) {
            FDisplay = open_(display.c_str());
        }
    }
    ~TFakeInput() {
        if (FDisplay) {
            close_(FDisplay);
        }
        if (FXtst) {
            ::dlclose(FXtst);
        }
        if (FX11) {
            ::dlclose(FX11);
        }
    }
    TFakeInput(const TFakeInput&) = delete;
    TFakeInput& operator=(const TFakeInput&) = delete;

    bool Ready() const { return FDisplay != nullptr; }
    void MoveTo(QPoint global) {
        motion_(FDisplay, 0, global.x(), global.y(), 0);
        flush_(FDisplay);
    }
    // X button numbers: 1 left, 2 middle, 3 right, 4 wheel away from the user.
    void Button(unsigned button, bool press) {
        button_(FDisplay, button, press ? 1 : 0, 0);
        flush_(FDisplay);
    }

private:
    using OpenFn = void* (*)(const char*);
    using CloseFn = int (*)(void*);
    using MotionFn = int (*)(void*, int, int, int, unsigned long);
    using ButtonFn = int (*)(void*, unsigned, int, unsigned long);
    void* FX11 = nullptr;
    void* FXtst = nullptr;
    void* FDisplay = nullptr;
    OpenFn open_ = nullptr;
    CloseFn close_ = nullptr;
    CloseFn flush_ = nullptr;
    MotionFn motion_ = nullptr;
    ButtonFn button_ = nullptr;
};

TEST_F(QtX11Test, PointerInputReachesTheViewAfterSDLTookItsWindow) {
    TFakeInput input(FServer->Display());
    if (!input.Ready()) {
        GTEST_SKIP() << "the X test extension is not available";
    }
    ASSERT_TRUE(FView->NativeRendering());
    auto frame = MakeQuadrantFrame(AV_PIX_FMT_BGRA, 64, 64, false);
    ASSERT_TRUE(frame);
    FView->DoVideoDisplay(frame.get());
    ASSERT_FALSE(FView->RendererName().empty()) << "SDL has not taken the view's window";

    std::vector<std::string> log;
    FView->OnMouseEnter = [&](TObject*) { log.push_back("enter"); };
    FView->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState, int x, int y) {
        log.push_back("down " + std::to_string(static_cast<int>(b)) + " " + std::to_string(x) + "," +
                      std::to_string(y));
    };
    FView->OnClick = [&](TObject*) { log.push_back("click"); };
    FView->OnMouseWheel = [&](TObject*, TShiftState, int delta, int, int, bool& handled) {
        log.push_back("wheel " + std::to_string(delta));
        handled = true;
    };
    auto seen = [&](const std::string& entry) {
        Pump([&] { return std::find(log.begin(), log.end(), entry) != log.end(); }, 3000);
        return std::find(log.begin(), log.end(), entry) != log.end();
    };
    // The pointer starts in the middle of the screen, over the view: take it out first.
    input.MoveTo(FWindow->mapToGlobal(QPoint(2, 2)));
    Pump([] { return false; }, 200);
    input.MoveTo(FView->mapToGlobal(QPoint(100, 200)));
    EXPECT_TRUE(seen("enter"));
    input.Button(1, true);
    input.Button(1, false);
    EXPECT_TRUE(seen("down 0 100,200"));
    EXPECT_TRUE(seen("click"));
    input.Button(4, true);
    input.Button(4, false);
    EXPECT_TRUE(seen("wheel 120"));
}

// A player's pictures on screen in both modes. The texture the view makes when the player announces the
// picture size must give the pictures their colours and leave no trace of its own in the corner it was
// drawn to.
TEST_F(QtX11Test, PlayersPicturesOnScreenInBothModes) {
    qvtest::TempDir dir;
    const std::string clip = qttest::MakeQuadrantClip(dir);
    for (bool rgb : {true, false}) {
        SCOPED_TRACE(rgb ? "RGB mode" : "YUV mode");
        TQtMainThreadBinding binding;
        TAVPlayer player(nullptr);
        player.SetRGBMode(rgb);
        FView->SetPlayer(&player);
        const int before = FView->PicturesDrawn();
        player.OpenMovie(clip, false, true); // every picture of the clip looks the same
        Pump([&] { return FView->PicturesDrawn() > before; }, 10000);
        ASSERT_GT(FView->PicturesDrawn(), before);
        const QRect picture(0, 175, 800, 450);
        const QImage screen = ScreenOfView(picture.topLeft() + QPoint(200, 112), qttest::kQuadrants[0]);
        qttest::ExpectQuadrants(screen, QRect(0, 0, 800, 800), picture);
        EXPECT_TRUE(qttest::Near(screen.pixelColor(0, 0), Qt::black, 8))
            << qttest::Describe(screen.pixelColor(0, 0));
        player.CloseMovie();
        FView->SetPlayer(nullptr);
    }
}

// The windowed player runs a file to its end: every picture is drawn or counted as dropped, including
// the last ones, which are still on their way when the player reports the end.
TEST_F(QtX11Test, WindowedPlayerAccountsForEveryPictureOfTheFile) {
    qvtest::TempDir dir;
    const std::string clip = dir.File("count.mp4");
    qvtest::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-c:v", "libx264",
                    "-preset", "veryfast", "-pix_fmt", "yuv420p", clip});
    const std::string quorvex = (qvtest::BuildBinDir() / "quorvex").string();
    // The tool runs Qt's X11 platform too: under the address sanitizer its leak check is left out for the
    // same reason as this process's (tests/support/TestMain.h).
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string saved = asan ? asan : "";
    ::setenv("ASAN_OPTIONS", (saved.empty() ? "detect_leaks=0" : saved + ":detect_leaks=0").c_str(), 1);
    const auto run = qvtest::Run({quorvex, "play", "--window", clip, "--size", "320x240", "--stats"});
    if (asan) {
        ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
    } else {
        ::unsetenv("ASAN_OPTIONS");
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto stats = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(stats.is_object()) << run.out;
    EXPECT_TRUE(stats.value("PlaybackFinished", false));
    EXPECT_EQ(stats.value("PicturesDrawn", 0) + stats.value("PicturesDropped", 0), 25) << run.out;
    EXPECT_EQ(stats.value("PicturesSkipped", -1), 0);
}

} // namespace
} // namespace quorvex
