// End-to-end playback on generated clips with SDL's dummy audio driver: open, play to the end, pause,
// step, seek, end range, loop, two players on one mixer, bad input, open/close cycles.
#include "PlayerHarness.h"

#include "player/SDLLib.h"
#include "platform/Exception.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <sys/resource.h>

namespace quorvex {
namespace {

class PlayerPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SetMainThread();
    }
};

double median(std::vector<double> v) {
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

TEST_F(PlayerPlayback, PlaysToTheEndWithPicturesAndSoundInSync) {
    const std::string clip = playertest::AVClip(2.0);
    ASSERT_FALSE(clip.empty());
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    TRecordingView view;
    player.RegisterView(&view);
    const int threadsBefore = ThreadCount();
    player.OpenMovie(clip);
    ASSERT_TRUE(PumpUntil([&] { return probe.finished > 0; }, 20)) << "pictures " << probe.pictures;
    EXPECT_EQ(probe.started, 1);
    EXPECT_EQ(probe.errors, 0);
    EXPECT_TRUE(player.Playing());
    EXPECT_NEAR(player.Duration(), 2.0, 0.1);
    EXPECT_GT(probe.pictures, 25);
    EXPECT_EQ(view.pictures, probe.pictures) << "every picture reaches the views after OnVideoDisplay";
    EXPECT_EQ(probe.format, AV_PIX_FMT_BGRA);
    EXPECT_EQ(probe.width, 160);
    ASSERT_FALSE(view.sizes.empty());
    EXPECT_EQ(view.sizes.front(), std::make_pair(160, 120));
    EXPECT_GT(probe.audioBytes.load(), 44100 * 4) << "at least a second of sound reached the mixer";
    ASSERT_GT(probe.offsets.size(), 10u);
    EXPECT_LT(std::fabs(median(probe.offsets)), 0.1) << "pictures follow the audio clock";
    for (double p : probe.positions) {
        EXPECT_GE(p, 0.0);
        EXPECT_LE(p, player.Duration());
    }
    player.CloseMovie();
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(view.sizes.back(), std::make_pair(0, 0));
    EXPECT_LE(ThreadCount(), threadsBefore) << "a thread of the movie outlived CloseMovie";
    player.CloseMovie(); // a second close does nothing
    player.UnRegisterView(&view);
}

TEST_F(PlayerPlayback, RestingAtTheEndCostsNoProcessorTime) {
    // After the end of play the movie stays open; its threads must wait, not trade end-of-stream packets.
    const std::string clip = playertest::AVClip(1.0);
    ASSERT_FALSE(clip.empty());
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    player.OpenMovie(clip);
    ASSERT_TRUE(PumpUntil([&] { return probe.finished > 0; }, 20));
    PumpFor(0.3); // the last pictures and sound
    const auto cpuSeconds = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double before = cpuSeconds();
    PumpFor(1.0);
    EXPECT_LT(cpuSeconds() - before, 0.25) << "processor time used in one second at the end of the movie";
    EXPECT_TRUE(player.Playing());
    player.CloseMovie();
}

TEST_F(PlayerPlayback, SoundAndFirstPictureStartTogether) {
    // The filter holds back the first 12 pictures, so the first one shown is 0.48 s into the clip while the
    // sound starts at 0: the picture must wait for the sound to get there rather than be shown at once and
    // leave the video to catch up by dropping.
    const std::string clip = playertest::AVClip(2.0);
    ASSERT_FALSE(clip.empty());
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    player.SetVideoFilters("select='gte(n\\,12)'");
    std::chrono::steady_clock::time_point firstShown{};
    const TAVVideoDisplayEvent counting = player.OnVideoDisplay;
    player.OnVideoDisplay = [&](TObject* sender, AVFrame* frame) {
        if (probe.pictures == 0) {
            firstShown = std::chrono::steady_clock::now();
        }
        counting(sender, frame);
    };
    player.OpenMovie(clip);
    const auto opened = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures > 0; }, 10));
    if (firstShown - opened > std::chrono::milliseconds(900)) {
        // Neither waits longer than a second: on a machine this slow the start is not held together.
        GTEST_SKIP() << "the first picture took longer than the start's time limit";
    }
    ASSERT_FALSE(probe.videoPts.empty());
    EXPECT_NEAR(probe.videoPts.front(), 0.48, 0.01);
    ASSERT_FALSE(probe.offsets.empty()) << "the sound clock runs when the first picture is shown";
    // Shown at once, it would be about 0.48 s ahead of the sound; the bound leaves room for slow sanitizer
    // builds, where the sound device's thread wakes late.
    EXPECT_LT(std::fabs(probe.offsets.front()), 0.25)
        << "first picture shown " << probe.offsets.front() << " s away from the sound";
    ASSERT_TRUE(PumpUntil([&] { return probe.finished > 0; }, 20));
    EXPECT_EQ(player.PicturesDropped(), 0);
    player.CloseMovie();
}

TEST_F(PlayerPlayback, PicturesAfterTheSoundEndsKeepTheirPace) {
    // One second of sound under three of pictures. Once the sound has played out, the sound clock must
    // run on through the silence: held at the end of the sound, it made the remaining pictures wait
    // twice their interval each (the 3 s clip took 5 s, the last picture 2 s behind the clock).
    const std::string clip = playertest::MakeClip(
        "sound_ends_first.mp4",
        "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -f lavfi -i sine=frequency=440:duration=1 "
        "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -ac 2");
    ASSERT_FALSE(clip.empty());
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    std::vector<double> shownAt, shownPts, offsets; // wall seconds, time stamp, picture minus sound clock
    const auto begin = std::chrono::steady_clock::now();
    const TAVVideoDisplayEvent counting = player.OnVideoDisplay;
    player.OnVideoDisplay = [&](TObject* sender, AVFrame* frame) {
        counting(sender, frame);
        const double pts = player.Sync().vidclk.Pts();
        if (pts < 1.3) {
            return;
        }
        shownAt.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        shownPts.push_back(pts);
        offsets.push_back(player.Sync().vidclk.get_clock() - player.Sync().audclk.get_clock());
    };
    player.OpenMovie(clip);
    ASSERT_TRUE(PumpUntil([&] { return probe.finished > 0; }, 20));
    PumpFor(0.5); // the last pictures
    // With the pictures ended too the clock rests, so the position stays at the end.
    const double resting = player.Sync().audclk.get_clock();
    PumpFor(1.0);
    EXPECT_LT(player.Sync().audclk.get_clock() - resting, 0.2)
        << "the sound clock ran on after the last picture";
    player.CloseMovie();
    ASSERT_GT(shownPts.size(), 10u) << "pictures shown after the sound ended";
    const double pace = (shownPts.back() - shownPts.front()) / (shownAt.back() - shownAt.front());
    EXPECT_NEAR(pace, 1.0, 0.2) << "movie seconds per wall second after the sound ended";
    for (double o : offsets) {
        ASSERT_LT(std::fabs(o), 0.15) << "picture clock against the sound clock after the sound ended";
    }
}

TEST_F(PlayerPlayback, PausedOpenStepAndPlay) {
    // Video only: with sound as well, a step ends after one picture and one audio frame, and a late audio
    // frame lets another picture through first.
    const std::string clip = playertest::VideoOnlyClip(2.0);
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    player.OpenMovie(clip, true);
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures >= 1; }, 10));
    PumpFor(0.5);
    EXPECT_EQ(probe.pictures, 1) << "a paused open shows one picture";
    EXPECT_TRUE(player.Paused());
    const double position = player.Position();

    player.StepForward();
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures >= 2; }, 10));
    ASSERT_TRUE(PumpUntil([&] { return player.Paused(); }, 5));
    PumpFor(0.3);
    EXPECT_EQ(probe.pictures, 2) << "a step shows exactly one more picture";
    EXPECT_GE(player.Position(), position);

    player.Play();
    EXPECT_FALSE(player.Paused());
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures >= 10; }, 10));
}

TEST_F(PlayerPlayback, SeekLandsWhereAsked) {
    // Key frames every second; with every picture a key frame, "any frame" and "key frame" coincide, so the
    // any-frame cases use an intra-only clip (a non-key picture cannot be decoded on its own).
    const std::string gop = playertest::AVClip(3.0);
    const std::string intra = playertest::AVClip(3.0, "160x120", 25, "-g 1");
    struct Case {
        const std::string* clip;
        TAVSeekMode mode;
        TAVSeekPositionMode positionMode;
        double target, low, high;
    } cases[] = {{&gop, smKeyFrame, spDefault, 2.5, 1.95, 2.05},
                 {&gop, smKeyFrame, spDefault, 0.6, -0.01, 0.05},
                 {&gop, smKeyFrame, spBackwardRequest, 1.2, 0.95, 1.05},
                 {&gop, smKeyFrame, spForwardRequest, 0.2, 0.95, 1.05},
                 {&intra, smAnyFrame, spDefault, 1.5, 1.4, 1.6},
                 {&intra, smAnyFrame, spDefault, 0.3, 0.2, 0.4},
                 {&intra, smAnyFrame, spDefault, 2.2, 2.1, 2.3}};
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    const std::string* opened = nullptr;
    for (const Case& c : cases) {
        if (opened != c.clip) {
            player.OpenMovie(*c.clip, false, true);
            opened = c.clip;
            probe.videoSerials.clear();
            probe.videoPts.clear();
            ASSERT_TRUE(PumpUntil([&] { return probe.pictures >= 3; }, 10));
        }
        player.SeekMode = c.mode;
        player.SeekPositionMode = c.positionMode;
        const int seeks = probe.seeks;
        player.SetPosition(c.target);
        ASSERT_TRUE(PumpUntil([&] { return probe.seeks > seeks; }, 10)) << c.target;
        // The first picture of the new serial (pictures already on their way may still show before it).
        const int serial = probe.videoSerials.empty() ? 0 : probe.videoSerials.back();
        auto first = [&] {
            for (std::size_t i = 0; i < probe.videoSerials.size(); ++i) {
                if (probe.videoSerials[i] > serial) {
                    return static_cast<int>(i);
                }
            }
            return -1;
        };
        ASSERT_TRUE(PumpUntil([&] { return first() >= 0; }, 10));
        const double landed = probe.videoPts[static_cast<std::size_t>(first())];
        EXPECT_GE(landed, c.low) << "mode " << c.mode << " target " << c.target;
        EXPECT_LE(landed, c.high) << "mode " << c.mode << " target " << c.target;
        // Let the audio clock catch up, so the next request starts from a known position.
        EXPECT_TRUE(PumpUntil([&] { return player.Position() >= c.low; }, 10));
    }
    // A request made while one is pending is dropped.
    player.SeekPositionMode = spDefault;
    const int seeks = probe.seeks;
    player.SetPosition(0.5);
    player.SetPosition(2.0);
    PumpFor(0.5);
    EXPECT_EQ(probe.seeks, seeks + 1);
}

TEST_F(PlayerPlayback, EndTimeStopsAtHalfAndLoopRestarts) {
    const std::string clip = playertest::AVClip(2.0);
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    player.EndTime = 1000000;
    player.Loop = true;
    player.OpenMovie(clip);
    ASSERT_TRUE(PumpUntil([&] { return probe.finished >= 1; }, 15));
    EXPECT_NEAR(player.Duration(), 1.0, 0.01);
    // On a loaded machine every picture of the first pass may come too late to be shown.
    if (!probe.positions.empty()) {
        EXPECT_LE(*std::max_element(probe.positions.begin(), probe.positions.end()), 1.0 + 1e-9);
    }
    const std::size_t from = probe.positions.size();
    ASSERT_TRUE(PumpUntil([&] { return probe.finished >= 2; }, 15)) << "Loop restarts at 0 and ends again";
    ASSERT_GT(probe.positions.size(), from);
    EXPECT_LT(*std::min_element(probe.positions.begin() + static_cast<long>(from), probe.positions.end()),
              0.5);
}

TEST_F(PlayerPlayback, TwoPlayersShareTheMixer) {
    const std::string clip = playertest::AudioClip(3.0);
    TAVPlayer first(nullptr);
    TAVPlayer second(nullptr);
    TPlayerProbe a(first), b(second);
    first.OpenMovie(clip, false, true);
    second.OpenMovie(clip, false, true);
    EXPECT_GE(first.MixerChannel(), 0);
    EXPECT_GE(second.MixerChannel(), 0);
    EXPECT_NE(first.MixerChannel(), second.MixerChannel());
    EXPECT_EQ(MixerOpenCount, 2);
    ASSERT_TRUE(PumpUntil([&] { return a.audioBytes > 8192 && b.audioBytes > 8192; }, 10));
    first.CloseMovie();
    EXPECT_EQ(MixerOpenCount, 1);
    const long long bytes = b.audioBytes;
    ASSERT_TRUE(PumpUntil([&] { return b.audioBytes > bytes + 16384; }, 10))
        << "the other player keeps playing";
    EXPECT_EQ(b.finished, 0);
    second.CloseMovie();
    EXPECT_EQ(MixerOpenCount, 0);
}

TEST_F(PlayerPlayback, MissingFileBlockingAndNot) {
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    const std::string missing = playertest::TempDir().string() + "/missing.mp4";
    try {
        player.OpenMovie(missing, false, true);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind(
                      "Failed to open the file:Can not open file " + missing + " with error!", 0),
                  0u)
            << e.what();
    }
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(probe.errors, 0);
    player.OpenMovie(missing);
    ASSERT_TRUE(PumpUntil([&] { return probe.errors > 0; }, 10));
    EXPECT_EQ(probe.errorText, "Can not open file " + missing + " with error!");
    EXPECT_EQ(player.LastErrorMessage(), probe.errorText);
    EXPECT_EQ(probe.started, 0);
    player.CloseMovie();
}

} // namespace
} // namespace quorvex
