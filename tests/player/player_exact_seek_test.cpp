// Frame-exact seeking and stepping backward, on a clip whose pictures carry their own number (as their
// brightness), with a key frame every 12 pictures.
#include "PlayerHarness.h"

#include <cstdlib>
#include <mutex>

namespace quorvex {
namespace {

constexpr double FrameSeconds = 0.04; // 25 pictures a second
constexpr int GopSize = 12;
constexpr int LastFrame = 74; // 3 s

class PlayerExactSeek : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SetMainThread();
        // Picture n has the luma 16 + 2n (lossless, so the number survives the coding), with a tone.
        clip = playertest::MakeClip(
            "numbered.mp4",
            "-f lavfi -i nullsrc=size=64x48:rate=25:duration=3,geq=lum='16+2*N':cb=128:cr=128 "
            "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -c:v libx264 "
            "-preset ultrafast -qp 0 -g 12 -pix_fmt yuv420p -c:a aac -ac 2 -shortest");
        ASSERT_FALSE(clip.empty());
    }
    std::string clip;
};

// What the player showed, per picture: the number drawn in it and its time stamp.
struct TShown {
    int number;
    double pts;
    int serial;
};

struct TNumberedProbe : TPlayerProbe {
    explicit TNumberedProbe(TAVPlayer& p) : TPlayerProbe(p) {
        player.OnVideoDisplay = [this](TObject*, AVFrame* f) {
            ++pictures;
            // BGRA: the grey of the middle pixel, back to the luma it came from.
            const std::uint8_t grey = f->data[0][(f->height / 2) * f->linesize[0] + (f->width / 2) * 4];
            const double luma = grey * 219.0 / 255.0 + 16.0;
            shown.push_back({static_cast<int>(std::lround((luma - 16.0) / 2.0)), player.Sync().vidclk.Pts(),
                             player.Sync().vidclk.Serial()});
        };
        player.OnSeekFinished = [this](TObject*) {
            ++seeks;
            atSeekFinished.push_back(shown.empty() ? TShown{-1, NAN, -1} : shown.back());
        };
        player.OnAudioBuffer = [this](TObject*, void*, int) {
            std::lock_guard<std::mutex> lock(soundLock);
            soundClock.emplace_back(player.Sync().audclk.Serial(), player.Sync().audclk.Pts());
        };
    }
    // The player's threads call the handlers above until the movie is closed: close it before the records
    // they write into go (the probe is declared after the player, so it goes first).
    ~TNumberedProbe() { player.CloseMovie(); }
    TNumberedProbe(const TNumberedProbe&) = delete;
    TNumberedProbe& operator=(const TNumberedProbe&) = delete;

    std::vector<TShown> shown;
    std::vector<TShown> atSeekFinished; // the picture on show when OnSeekFinished fired
    std::mutex soundLock;
    std::vector<std::pair<int, double>> soundClock; // the audio clock at each piece of sound written
};

TEST_F(PlayerExactSeek, LandsOnThePictureAtTheTarget) {
    TAVPlayer player(nullptr);
    TNumberedProbe probe(player);
    player.SeekMode = smExactFrame;
    player.OpenMovie(clip, true, true);
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures > 0; }, 10));
    struct Case {
        double target;
        int frame;
    } cases[] = {
        {11 * FrameSeconds, 11},         // just before a key frame
        {12 * FrameSeconds, 12},         // on one
        {13 * FrameSeconds, 13},         // just after one
        {25 * FrameSeconds + 0.013, 25}, // between two pictures: the one on show then
        {LastFrame * FrameSeconds, LastFrame},
        {2.999, LastFrame},      // inside the last picture's time
        {35 * FrameSeconds, 35}, // backward, into the middle of a group
        {0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("target " + std::to_string(c.target));
        const int seeks = probe.seeks;
        player.SetPosition(c.target);
        ASSERT_TRUE(PumpUntil([&] { return probe.seeks > seeks; }, 10));
        const TShown landed = probe.atSeekFinished.back();
        EXPECT_EQ(landed.number, c.frame) << "the picture shown when the seek finished";
        EXPECT_NEAR(landed.pts, c.frame * FrameSeconds, 0.001);
        EXPECT_TRUE(PumpUntil([&] { return player.Paused(); }, 5));
    }
}

TEST_F(PlayerExactSeek, WhilePlayingSoundStartsAtTheTargetToo) {
    TAVPlayer player(nullptr);
    TNumberedProbe probe(player);
    player.SeekMode = smExactFrame;
    player.OpenMovie(clip, false, true);
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures > 3; }, 10));
    // 59 is 11 pictures after its key frame: without trimming, the sound would start 0.44 s early.
    const double target = 59 * FrameSeconds;
    int audioSerialBefore;
    std::size_t soundBefore;
    {
        std::lock_guard<std::mutex> lock(probe.soundLock);
        soundBefore = probe.soundClock.size();
        audioSerialBefore = probe.soundClock.empty() ? -1 : probe.soundClock.back().first;
    }
    const int videoSerialBefore = probe.shown.back().serial;
    const int seeks = probe.seeks;
    player.SetPosition(target);
    ASSERT_TRUE(PumpUntil([&] { return probe.seeks > seeks; }, 10));
    const auto first = std::find_if(probe.shown.begin(), probe.shown.end(),
                                    [&](const TShown& s) { return s.serial != videoSerialBefore; });
    ASSERT_NE(first, probe.shown.end());
    EXPECT_EQ(first->number, 59) << "the first picture after the seek";
    EXPECT_EQ(probe.atSeekFinished.back().number, 59);
    // The audio clock of the first sound of the new position.
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::lock_guard<std::mutex> lock(probe.soundLock);
            return std::any_of(
                probe.soundClock.begin() + static_cast<std::ptrdiff_t>(soundBefore), probe.soundClock.end(),
                [&](const auto& s) { return s.first != audioSerialBefore && !std::isnan(s.second); });
        },
        5));
    double soundStart;
    {
        std::lock_guard<std::mutex> lock(probe.soundLock);
        soundStart =
            std::find_if(probe.soundClock.begin() + static_cast<std::ptrdiff_t>(soundBefore),
                         probe.soundClock.end(),
                         [&](const auto& s) { return s.first != audioSerialBefore && !std::isnan(s.second); })
                ->second;
    }
    // The clock trails the sound written by the device's buffer (under 0.15 s).
    EXPECT_GT(soundStart, target - 0.15) << "sound from before the target was played";
    EXPECT_LT(soundStart, target + 0.15);
}

TEST_F(PlayerExactSeek, StepBackwardGoesBackOnePictureAtATime) {
    TAVPlayer player(nullptr);
    TNumberedProbe probe(player);
    player.SeekMode = smExactFrame;
    player.OpenMovie(clip, true, true);
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures > 0; }, 10));
    const int seeks = probe.seeks;
    player.SetPosition(26 * FrameSeconds);
    ASSERT_TRUE(PumpUntil([&] { return probe.seeks > seeks; }, 10));
    ASSERT_EQ(probe.atSeekFinished.back().number, 26);
    ASSERT_TRUE(PumpUntil([&] { return player.Paused(); }, 5));
    // Across the key frame at 24 into the group before it.
    for (int expected : {25, 24, 23, 22}) {
        const int before = probe.seeks;
        player.StepBackward();
        ASSERT_TRUE(PumpUntil([&] { return probe.seeks > before; }, 10)) << expected;
        EXPECT_EQ(probe.atSeekFinished.back().number, expected);
        ASSERT_TRUE(PumpUntil([&] { return player.Paused(); }, 5));
        EXPECT_EQ(probe.shown.back().number, expected) << "one picture only";
    }
    // At the first picture it does nothing.
    const int before = probe.seeks;
    player.SetPosition(0);
    ASSERT_TRUE(PumpUntil([&] { return probe.seeks > before; }, 10));
    ASSERT_EQ(probe.atSeekFinished.back().number, 0);
    ASSERT_TRUE(PumpUntil([&] { return player.Paused(); }, 5));
    const int pictures = probe.pictures;
    player.StepBackward();
    PumpFor(0.3);
    EXPECT_EQ(probe.seeks, before + 1);
    EXPECT_EQ(probe.pictures, pictures);
    EXPECT_EQ(probe.shown.back().number, 0);
}

// Play while a paused seek is still being shown (the player runs for one step to show its target): the
// movie plays on, rather than pausing again when the step ends.
TEST_F(PlayerExactSeek, PlayDuringThePausedSeeksStepPlaysOn) {
    TAVPlayer player(nullptr);
    TNumberedProbe probe(player);
    player.SeekMode = smExactFrame;
    player.OpenMovie(clip, true, true);
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures > 0 && player.Paused(); }, 10));
    player.SetPosition(30 * FrameSeconds);
    ASSERT_TRUE(PumpUntil([&] { return !player.Paused(); }, 10)) << "the step that shows the target";
    player.Play();
    PumpFor(1.0);
    EXPECT_FALSE(player.Paused());
    EXPECT_GT(probe.shown.back().number, 40) << "played on from the target";
}

TEST_F(PlayerExactSeek, KeyFrameModeStillLandsOnAKeyFrame) {
    TAVPlayer player(nullptr);
    TNumberedProbe probe(player);
    player.OpenMovie(clip, false, true);
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures > 3; }, 10));
    const int serial = probe.shown.back().serial;
    player.SetPosition(40 * FrameSeconds);
    ASSERT_TRUE(PumpUntil(
        [&] {
            return std::any_of(probe.shown.begin(), probe.shown.end(),
                               [&](const TShown& s) { return s.serial != serial; });
        },
        10));
    const auto first = std::find_if(probe.shown.begin(), probe.shown.end(),
                                    [&](const TShown& s) { return s.serial != serial; });
    EXPECT_EQ(first->number % GopSize, 0) << first->number;
    EXPECT_NE(first->number, 40);
}

// Forward key-frame seeks on a clip whose key frames lie 2 s apart: a step forward never lands before the
// picture it started from, wherever the key frame next to its target lies.
TEST_F(PlayerExactSeek, ForwardKeyFrameSeeksNeverLandBehindTheirStartOnALongGop) {
    const std::string longGop = playertest::LongGopClip("mp4");
    ASSERT_FALSE(longGop.empty());
    constexpr int LongGopSize = 50;
    TAVPlayer player(nullptr);
    TNumberedProbe probe(player);
    // Paused, so that each step starts where its case says however busy the machine is.
    player.OpenMovie(longGop, true, true);
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures > 0; }, 10));
    struct Case {
        double from, step;
        TAVSeekPositionMode mode;
        bool onKeyFrame; // the key frame next to the target lies on the right side: the seek lands on it
    } cases[] = {
        {0.3, 1.0, spBackwardRequest, false}, // the key frame before the target is the first picture
        {2.3, 1.0, spBackwardRequest, false}, // the last key frame lies behind, none after the target
        {2.3, 1.0, spDefault, false},         {0.3, 1.0, spDefault, false},
        {1.0, 1.5, spBackwardRequest, true}, // the key frame at 2 s lies between start and target
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " by " + std::to_string(c.step) + " mode " +
                     std::to_string(c.mode));
        // To the start, frame-exact.
        player.SeekMode = smExactFrame;
        player.SeekPositionMode = spDefault;
        const int seeks = probe.seeks;
        player.SetPosition(c.from);
        ASSERT_TRUE(PumpUntil([&] { return probe.seeks > seeks; }, 10));
        ASSERT_TRUE(PumpUntil([&] { return player.Paused(); }, 5));
        const TShown start = probe.shown.back();
        ASSERT_NEAR(start.pts, c.from, FrameSeconds);
        const std::size_t shownBefore = probe.shown.size();
        player.SeekMode = smKeyFrame;
        player.SeekPositionMode = c.mode;
        player.SetPosition(c.from + c.step);
        const auto landed = [&]() -> const TShown* {
            for (std::size_t i = shownBefore; i < probe.shown.size(); ++i) {
                if (probe.shown[i].serial != start.serial) {
                    return &probe.shown[i];
                }
            }
            return nullptr;
        };
        ASSERT_TRUE(PumpUntil([&] { return landed() != nullptr; }, 10));
        const TShown first = *landed();
        EXPECT_GE(first.number, start.number) << "a forward step went back";
        if (c.onKeyFrame) {
            EXPECT_EQ(first.number % LongGopSize, 0) << first.number;
        }
    }
}

} // namespace
} // namespace quorvex
