// Text subtitles drawn on the pictures of the video view (software path, Qt's offscreen platform): mov_text
// in MP4, SubRip and ASS in Matroska, in RGB and YUV mode; only while a cue is due, not once subtitles are
// disabled, and after a seek the cue of the new position.
#include "QtTestSupport.h"
#include "TestSupport.h"

#include "player/TAVPlayer.h"
#include "qt/TAVSDLView.h"
#include "qt/TQtMainThreadBinding.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

namespace quorvex {
namespace {

struct TCue {
    double start, end;
};
// Two cues on a black clip of 3.4 s at 10 pictures a second.
constexpr TCue kFirst{0.6, 1.4};
constexpr TCue kSecond{2.0, 2.8};
constexpr double kMargin = 0.15; // a picture this close to a cue's edge may go either way

// A black clip with the two cues as a subtitle stream of the given codec in the given container.
std::string MakeSubtitleClip(const qvtest::TempDir& dir, const std::string& container,
                             const std::string& codec) {
    const std::string srt = dir.File("cues.srt");
    {
        std::ofstream out(srt);
        out << "1\n00:00:00,600 --> 00:00:01,400\nAlpha subtitle line\n\n"
            << "2\n00:00:02,000 --> 00:00:02,800\nBeta subtitle line\n\n";
    }
    const std::string clip = dir.File(codec + "." + container);
    qvtest::Ffmpeg({"-f",       "lavfi",     "-i",   "color=black:s=320x180:r=10:d=3.4",
                    "-i",       srt,         "-map", "0:v",
                    "-map",     "1:s",       "-c:v", "libx264",
                    "-preset",  "ultrafast", "-g",   "5",
                    "-pix_fmt", "yuv420p",   "-c:s", codec,
                    clip});
    return clip;
}

// Bright pixels in the lower third (where subtitles go) and in the upper third of the view's image.
struct TShot {
    double pts;
    int serial;
    int lower, upper;
};

int BrightPixels(const QImage& image, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.red() > 180 && c.green() > 180 && c.blue() > 180 ? 1 : 0;
        }
    }
    return n;
}

// A view that looks at what it has just drawn.
class TInspectingView : public TAVSDLView {
public:
    TInspectingView() : TAVSDLView(nullptr, TSDLRenderPath::Software) {}
    void DoVideoDisplay(AVFrame* AFrame) override {
        TAVSDLView::DoVideoDisplay(AFrame);
        if (!Player()) {
            return;
        }
        const QImage image = grab().toImage();
        const int h = image.height();
        Shots.push_back({Player()->Sync().vidclk.Pts(), Player()->Sync().vidclk.Serial(),
                         BrightPixels(image, h * 2 / 3, h), BrightPixels(image, 0, h / 3)});
        if (AfterPicture) {
            AfterPicture(Shots.back());
        }
    }
    std::vector<TShot> Shots;
    std::function<void(const TShot&)> AfterPicture;
};

bool Due(const TCue& cue, double pts) {
    return pts >= cue.start + kMargin && pts <= cue.end - kMargin;
}
bool Clear(double pts) {
    for (const TCue& cue : {kFirst, kSecond}) {
        if (pts >= cue.start - kMargin && pts <= cue.end + kMargin) {
            return false;
        }
    }
    return true;
}

class QtViewSubtitle : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        FApp = std::make_unique<QApplication>(FArgc, FArgv);
    }
    void TearDown() override { FApp.reset(); }

    static bool Pump(const std::function<bool()>& done, int limit_ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < limit_ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return done();
    }

    int FArgc = 1;
    char FName[8] = "qttest";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApp;
    qvtest::TempDir FDir;
};

TEST_F(QtViewSubtitle, TextCuesAreDrawnWhileDueInEveryFormatAndMode) {
    struct Row {
        const char* container;
        const char* codec;
        bool rgb;
    } rows[] = {
        {"mp4", "mov_text", true}, {"mkv", "srt", false},   {"mkv", "ass", true},
        {"mkv", "ass", false},     {"mkv", "webvtt", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.container) + "/" + row.codec + (row.rgb ? " RGB" : " YUV"));
        const std::string clip = MakeSubtitleClip(FDir, row.container, row.codec);
        TQtMainThreadBinding binding;
        TInspectingView view;
        view.resize(320, 180);
        view.show();
        TAVPlayer player(nullptr);
        player.SetRGBMode(row.rgb);
        player.SetFrameDrop(false);
        int events = 0;
        player.OnSubtitle = [&](TObject*, const std::string&, const std::string&) { ++events; };
        view.SetPlayer(&player);
        bool finished = false;
        player.OnPlaybackFinished = [&](TObject*) { finished = true; };
        player.OpenMovie(clip, false, true);
        ASSERT_EQ(player.SubtitleStreamIndex(), 0);
        ASSERT_TRUE(Pump([&] { return finished; }, 20000));
        player.CloseMovie();
        int drawn = 0;
        for (const TShot& s : view.Shots) {
            EXPECT_EQ(s.upper, 0) << "the top of the picture stays black at " << s.pts;
            if (Due(kFirst, s.pts) || Due(kSecond, s.pts)) {
                EXPECT_GT(s.lower, 20) << "no text drawn while a cue is due at " << s.pts;
                drawn += s.lower > 20 ? 1 : 0;
            } else if (Clear(s.pts)) {
                EXPECT_EQ(s.lower, 0) << "text drawn outside the cues at " << s.pts;
            }
        }
        EXPECT_GE(drawn, 6);
        EXPECT_GT(events, 0) << "OnSubtitle still fires";
    }
}

// DisableSubtitle (what the player application's switch sets) and DrawSubtitles off both take the text
// off the next pictures, while the cue is still due.
TEST_F(QtViewSubtitle, DisablingSubtitlesWhilePlayingStopsTheDrawing) {
    const std::string clip = MakeSubtitleClip(FDir, "mkv", "srt");
    struct Row {
        bool rgb;
        bool viaDrawSubtitles;
    } rows[] = {{true, false}, {false, false}, {true, true}};
    for (const Row& row : rows) {
        const bool rgb = row.rgb;
        SCOPED_TRACE(std::string(rgb ? "RGB" : "YUV") +
                     (row.viaDrawSubtitles ? ", DrawSubtitles" : ", DisableSubtitle"));
        TQtMainThreadBinding binding;
        TInspectingView view;
        view.resize(320, 180);
        view.show();
        TAVPlayer player(nullptr);
        player.SetRGBMode(rgb);
        player.SetFrameDrop(false);
        view.SetPlayer(&player);
        double offAt = -1;
        view.AfterPicture = [&](const TShot& s) {
            if (offAt < 0 && s.lower > 20) {
                // As soon as the first cue shows.
                if (row.viaDrawSubtitles) {
                    player.SetDrawSubtitles(false);
                } else {
                    player.SetDisableSubtitle(true);
                }
                offAt = s.pts;
            }
        };
        bool finished = false;
        player.OnPlaybackFinished = [&](TObject*) { finished = true; };
        player.OpenMovie(clip, false, true);
        ASSERT_TRUE(Pump([&] { return finished; }, 20000));
        player.CloseMovie();
        ASSERT_GT(offAt, 0) << "the first cue was drawn before subtitles were disabled";
        int after = 0;
        for (const TShot& s : view.Shots) {
            if (s.pts > offAt + 0.2) {
                ++after;
                EXPECT_EQ(s.lower, 0) << "text drawn after subtitles were disabled at " << s.pts;
            }
        }
        EXPECT_GT(after, 10);
    }
}

TEST_F(QtViewSubtitle, SeekShowsTheCueOfTheNewPositionOnly) {
    const std::string clip = MakeSubtitleClip(FDir, "mkv", "srt");
    TQtMainThreadBinding binding;
    TInspectingView view;
    view.resize(320, 180);
    view.show();
    TAVPlayer player(nullptr);
    player.SetFrameDrop(false);
    view.SetPlayer(&player);
    int seeks = 0;
    player.OnSeekFinished = [&](TObject*) { ++seeks; };
    player.OpenMovie(clip, false, true);
    const auto firstCueShown = [&] {
        for (const TShot& s : view.Shots) {
            if (Due(kFirst, s.pts) && s.lower > 20) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(Pump(firstCueShown, 10000));
    // Into the second cue: its text must show although it is the first cue read after the seek.
    const int oldSerial = view.Shots.back().serial;
    std::size_t before = view.Shots.size();
    player.SetPosition(kSecond.start + 0.1);
    const auto shownSince = [&](std::size_t from, int serial, const TCue& cue) {
        for (std::size_t i = from; i < view.Shots.size(); ++i) {
            const TShot& s = view.Shots[i];
            if (s.serial != serial && Due(cue, s.pts) && s.lower > 20) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(Pump([&] { return shownSince(before, oldSerial, kSecond); }, 10000))
        << "the second cue is drawn after the seek";
    // Back to the start: nothing drawn before the first cue, then the first cue again.
    const int secondSerial = view.Shots.back().serial;
    before = view.Shots.size();
    player.SetPosition(0.0);
    EXPECT_TRUE(Pump([&] { return shownSince(before, secondSerial, kFirst); }, 10000))
        << "the first cue is drawn again after seeking back";
    for (std::size_t i = before; i < view.Shots.size(); ++i) {
        const TShot& s = view.Shots[i];
        if (s.serial != secondSerial && s.serial != oldSerial && Clear(s.pts)) {
            EXPECT_EQ(s.lower, 0) << "stale text after the seek at " << s.pts;
        }
    }
    player.CloseMovie();
}

} // namespace
} // namespace quorvex
