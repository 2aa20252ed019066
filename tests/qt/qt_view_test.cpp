// The video view on the software path (Qt's offscreen platform): placement and letterboxing, pixel formats,
// negative strides, texture reuse, redraw after a resize, and the view's link to its player.
#include "QtTestSupport.h"
#include "TestSupport.h"

#include "player/SDLEntryPoints.h"
#include "player/TAVPlayer.h"
#include "qt/TAVSDLView.h"
#include "qt/TQtMainThreadBinding.h"
#include "platform/TThread.h"
#include "platform/TTimer.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <memory>
#include <thread>

namespace quorvex {
namespace {

using qttest::MakeQuadrantFrame;

// Each test gets its own QApplication, created only after the environment selects Qt's offscreen
// platform and SDL's dummy drivers, so the views draw on the software path without a display or
// sound device.
class QtViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The environment must be set before this line, because Qt picks its platform plugin when
        // the application is constructed; the application keeps FArgc by reference, so the fields
        // stay valid as long as it does.
        FApp = std::make_unique<QApplication>(FArgc, FArgv);
    }
    // The application is destroyed after each test, so the next SetUp can construct a fresh one.
    void TearDown() override { FApp.reset(); }

    // Runs the Qt event loop until done() or limit_ms passed.
    static bool Pump(const std::function<bool()>& done, int limit_ms) {
        QElapsedTimer t;
        t.start();
        // Each round handles events for at most 10 ms, so done() is checked again at least that
        // often while events are waiting.
        while (!done() && t.elapsed() < limit_ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // Checking once more after the loop lets a condition that became true in the last round
        // still count as success.
        return done();
    }

    int FArgc = 1;
    // A writable buffer, since QApplication takes argv as char**; FArgv ends with a null pointer,
    // like a real argv.
    char FName[8] = "qttest";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApp;
};

// DisplayRect is static, so these cases need no application. For example, 1920x1080 in 800x800
// gives height 800*1080/1920 = 450, centred at (800-450)/2 = 175.
TEST(QtViewRect, LetterboxAndPillarbox) {
    struct Case {
        int W, H, fw, fh, sar_num, sar_den;
        QRect expected;
    } cases[] = {
        {800, 800, 1920, 1080, 1, 1, QRect(0, 175, 800, 450)},
        {1000, 500, 720, 576, 16, 15, QRect(167, 0, 666, 500)},
        {1000, 500, 720, 576, 0, 1, QRect(188, 0, 624, 500)}, // unknown aspect: square pixels
        {300, 300, 100, 400, 1, 1, QRect(113, 0, 74, 300)},   // 75 made even
        {7, 3, 10, 10, 1, 1, QRect(2, 0, 2, 3)},              // tiny area, width made even
        {0, 0, 10, 10, 1, 1, QRect(0, 0, 1, 1)},              // never smaller than one pixel
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TAVSDLView::DisplayRect(c.W, c.H, c.fw, c.fh, c.sar_num, c.sar_den), c.expected)
            << c.W << "x" << c.H << " for " << c.fw << "x" << c.fh;
    }
}

// Formats with an alpha channel get blending and the others get none; NV12 has no entry and comes
// back as SDL_PIXELFORMAT_UNKNOWN with no blending.
TEST_F(QtViewTest, FormatTableAndBlendModes) {
    TAVSDLView view(nullptr, TSDLRenderPath::Software);
    struct Case {
        AVPixelFormat av;
        std::uint32_t sdl;
        SDL_BlendMode blend;
    } cases[] = {
        {AV_PIX_FMT_BGRA, SDL_PIXELFORMAT_ARGB8888, SDL_BLENDMODE_BLEND},
        {AV_PIX_FMT_RGBA, SDL_PIXELFORMAT_ABGR8888, SDL_BLENDMODE_BLEND},
        {AV_PIX_FMT_ARGB, SDL_PIXELFORMAT_BGRA8888, SDL_BLENDMODE_BLEND},
        {AV_PIX_FMT_ABGR, SDL_PIXELFORMAT_RGBA8888, SDL_BLENDMODE_BLEND},
        {AV_PIX_FMT_BGR0, SDL_PIXELFORMAT_RGB888, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_RGB24, SDL_PIXELFORMAT_RGB24, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_YUV420P, SDL_PIXELFORMAT_IYUV, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_UYVY422, SDL_PIXELFORMAT_UYVY, SDL_BLENDMODE_NONE},
        {AV_PIX_FMT_NV12, SDL_PIXELFORMAT_UNKNOWN, SDL_BLENDMODE_NONE},
    };
    for (const Case& c : cases) {
        // FFmpeg names these formats by their byte order, while SDL's 8888 names describe a packed
        // 32-bit word, so pairs such as BGRA and ARGB8888 look swapped.
        const auto got = view.get_sdl_pix_fmt_and_blendmode(c.av);
        EXPECT_EQ(got.format, c.sdl) << av_get_pix_fmt_name(c.av);
        EXPECT_EQ(got.blend_mode, c.blend) << av_get_pix_fmt_name(c.av);
    }
}

// Every supported layout lands at the same place with the same colours, upright.
TEST_F(QtViewTest, DrawsPictureAtItsPlaceInEveryLayout) {
    struct Case {
        AVPixelFormat format;
        bool negative;
    } cases[] = {{AV_PIX_FMT_BGRA, false},
                 {AV_PIX_FMT_BGRA, true},
                 {AV_PIX_FMT_YUV420P, false},
                 {AV_PIX_FMT_YUV420P, true}};
    // One view is reused for all four cases, so each picture replaces the previous one in the same
    // widget.
    TAVSDLView view(nullptr, TSDLRenderPath::Software);
    view.resize(800, 800);
    view.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + (c.negative ? " bottom-up" : ""));
        auto frame = MakeQuadrantFrame(c.format, 320, 180, c.negative);
        ASSERT_TRUE(frame);
        view.DoVideoDisplay(frame.get());
        const QImage shot = view.grab().toImage();
        // A 320x180 picture in an 800x800 view scales to 800x450 and is centred at y 175, whatever
        // its format or row order.
        qttest::ExpectQuadrants(shot, QRect(0, 0, 800, 800), QRect(0, 175, 800, 450));
    }
    // One picture is counted for each case.
    EXPECT_EQ(view.PicturesDrawn(), 4);
    EXPECT_TRUE(view.LastError().empty()) << view.LastError();
}

TEST_F(QtViewTest, NonSquarePixelsAndResizeRedraw) {
    TAVSDLView view(nullptr, TSDLRenderPath::Software);
    view.resize(1000, 500);
    view.show();
    // With a sample aspect of 16/15 the picture is shown 768 wide for 576 high, so in 1000x500 it
    // becomes 666x500 at x 167.
    auto frame = MakeQuadrantFrame(AV_PIX_FMT_YUV420P, 720, 576, false, AVRational{16, 15});
    view.DoVideoDisplay(frame.get());
    frame.reset(); // the view keeps what it needs
    qttest::ExpectQuadrants(view.grab().toImage(), QRect(0, 0, 1000, 500), QRect(167, 0, 666, 500));
    // A resize draws the last picture again at its new place, without a new picture.
    view.resize(400, 600);
    // The expected place comes from DisplayRect itself, so this case checks the redraw rather than
    // the arithmetic.
    qttest::ExpectQuadrants(view.grab().toImage(), QRect(0, 0, 400, 600),
                            TAVSDLView::DisplayRect(400, 600, 720, 576, 16, 15));
    // The redraw after the resize is not counted as a new picture.
    EXPECT_EQ(view.PicturesDrawn(), 1);
}

TEST_F(QtViewTest, TextureReusedWhileFormatAndSizeStay) {
    TAVSDLView view(nullptr, TSDLRenderPath::Software);
    view.resize(64, 64);
    view.show();
    // The texture calls below need the view's SDL state, which InitSDL sets up first.
    ASSERT_TRUE(view.InitSDL());
    SDL_Texture* texture = nullptr;
    ASSERT_EQ(view.realloc_texture(&texture, SDL_PIXELFORMAT_IYUV, 64, 32, SDL_BLENDMODE_NONE, true), 0);
    SDL_Texture* first = texture;
    // The same format, size and blend mode hand back the very same texture, with the last argument
    // now false.
    ASSERT_EQ(view.realloc_texture(&texture, SDL_PIXELFORMAT_IYUV, 64, 32, SDL_BLENDMODE_NONE, false), 0);
    EXPECT_EQ(texture, first);
    // A new format makes realloc_texture replace the texture; its format and blend mode are
    // checked through SDL itself.
    ASSERT_EQ(view.realloc_texture(&texture, SDL_PIXELFORMAT_ARGB8888, 64, 32, SDL_BLENDMODE_BLEND, false),
              0);
    std::uint32_t format = 0;
    int w = 0;
    int h = 0;
    ASSERT_EQ(SDL_QueryTexture(texture, &format, nullptr, &w, &h), 0);
    EXPECT_EQ(format, static_cast<std::uint32_t>(SDL_PIXELFORMAT_ARGB8888));
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    SDL_GetTextureBlendMode(texture, &blend);
    EXPECT_EQ(blend, SDL_BLENDMODE_BLEND);
    // The test owns the texture it asked for and destroys it.
    SDL_DestroyTexture(texture);
}

TEST_F(QtViewTest, UnusablePicturesAreSkippedAndThePreviousStays) {
    TAVSDLView view(nullptr, TSDLRenderPath::Software);
    view.resize(320, 180);
    view.show();
    auto good = MakeQuadrantFrame(AV_PIX_FMT_BGRA, 320, 180, false);
    view.DoVideoDisplay(good.get());
    // Mixed stride signs cannot be uploaded.
    auto mixed = MakeQuadrantFrame(AV_PIX_FMT_YUV420P, 320, 180, false);
    // Only the U plane is turned bottom-up: its pointer moves to its last row (row 89 of the 90
    // chroma rows of a 180-high picture) and its stride is negated, while the Y and V planes stay
    // top-down.
    mixed->data[1] += static_cast<std::ptrdiff_t>(mixed->linesize[1]) * 89;
    mixed->linesize[1] = -mixed->linesize[1];
    SDL_Texture* texture = nullptr;
    ASSERT_TRUE(view.InitSDL());
    EXPECT_EQ(view.upload_texture(&texture, mixed.get()), -1);
    SDL_DestroyTexture(texture);
    // The same unusable frame through DoVideoDisplay is counted as skipped, and the BGRA picture
    // drawn first still fills the whole 320x180 view.
    view.DoVideoDisplay(mixed.get());
    EXPECT_EQ(view.PicturesSkipped(), 1);
    qttest::ExpectQuadrants(view.grab().toImage(), QRect(0, 0, 320, 180), QRect(0, 0, 320, 180));
}

TEST_F(QtViewTest, PlayerLinkFollowsSetPlayerAndPlayerLifetime) {
    TAVSDLView view(nullptr, TSDLRenderPath::Software);
    auto first = std::make_unique<TAVPlayer>(nullptr);
    TAVPlayer second(nullptr);
    view.SetPlayer(first.get());
    // Setting the same player twice must leave the link as it was.
    view.SetPlayer(first.get()); // no second registration
    EXPECT_EQ(view.Player(), first.get());
    view.SetPlayer(&second);
    EXPECT_EQ(view.Player(), &second);
    view.SetPlayer(first.get());
    // Destroying the player clears the view's link, so Player() becomes null instead of pointing
    // at a dead object.
    first.reset();
    EXPECT_EQ(view.Player(), nullptr);
    view.SetPlayer(&second); // still usable after its player died
    EXPECT_EQ(view.Player(), &second);
}

// Plays a generated clip through a player into the view with the dispatcher bound to Qt's loop, in both
// picture modes; after the movie is closed the last picture stays.
TEST_F(QtViewTest, PlayerPresentsIntoViewAndLastPictureStays) {
    qvtest::TempDir dir;
    const std::string clip = qttest::MakeQuadrantClip(dir);
    for (bool rgb : {true, false}) {
        SCOPED_TRACE(rgb ? "RGB mode" : "YUV mode");
        // The binding is declared before the view and the player, so it is destroyed after both of
        // them at the end of each iteration.
        TQtMainThreadBinding binding;
        TAVSDLView view(nullptr, TSDLRenderPath::Software);
        view.resize(400, 400);
        view.show();
        TAVPlayer player(nullptr);
        player.SetRGBMode(rgb);
        view.SetPlayer(&player);
        bool finished = false;
        player.OnPlaybackFinished = [&](TObject*) { finished = true; };
        player.OpenMovie(clip, false, true);
        EXPECT_TRUE(Pump([&] { return finished; }, 20000));
        player.CloseMovie();
        EXPECT_GT(view.PicturesDrawn(), 0);
        EXPECT_EQ(view.PicturesSkipped(), 0);
        // The picture stays on screen after CloseMovie; y 88 centres a 224-high picture in the
        // 400-high view: (400-224)/2.
        qttest::ExpectQuadrants(view.grab().toImage(), QRect(0, 0, 400, 400), QRect(0, 88, 400, 224));
    }
}

TEST_F(QtViewTest, DispatcherRunsPostedWorkAndTimersFromQtLoop) {
    TQtMainThreadBinding binding;
    bool queued = false;
    bool synced = false;
    std::thread worker([&] {
        TThread::Queue([&] { queued = true; });
        // The worker is joined only after Pump, because the work posted from it is run by the Qt
        // loop that Pump drives.
        TThread::Synchronize([&] { synced = true; });
    });
    EXPECT_TRUE(Pump([&] { return queued && synced; }, 5000));
    worker.join();
    int ticks = 0;
    TTimer timer(nullptr);
    // With a 10 ms interval, three ticks are expected well within the 5 s limit as long as the Qt
    // loop delivers the timer.
    timer.SetInterval(10);
    timer.OnTimer = [&](TObject*) { ++ticks; };
    timer.SetEnabled(true);
    EXPECT_TRUE(Pump([&] { return ticks >= 3; }, 5000));
}

} // namespace
} // namespace quorvex
