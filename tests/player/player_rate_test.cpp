// Playback rate: the accepted range, pictures and sound at 0.5x, 1.5x and 2x (pace, length of the sound
// written, its pitch, A/V offset) and a change of rate while playing.
#include "PlayerHarness.h"

#include "player/SDLLib.h"
#include "platform/Exception.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace quorvex {
namespace {

using Clock = std::chrono::steady_clock;

class PlayerRate : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SetMainThread();
    }
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The left channel of everything the player wrote to the mixer (16-bit stereo at the device's rate).
struct TSoundRecorder {
    std::mutex lock;
    std::vector<std::int16_t> left;
    void Add(const void* data, int bytes) {
        const auto* samples = static_cast<const std::int16_t*>(data);
        std::lock_guard<std::mutex> guard(lock);
        for (int i = 0; i + 1 < bytes / 2; i += 2) {
            left.push_back(samples[i]);
        }
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return left.size();
    }
    // Frequency of the tone from its rising zero crossings, over the middle of the recording.
    double ToneHz(int sampleRate) {
        std::lock_guard<std::mutex> guard(lock);
        const std::size_t from = left.size() / 4;
        const std::size_t to = left.size() * 3 / 4;
        std::size_t first = 0, last = 0;
        int crossings = 0;
        for (std::size_t i = from + 1; i < to; ++i) {
            if (left[i - 1] < 0 && left[i] >= 0) {
                if (crossings == 0) {
                    first = i;
                }
                last = i;
                ++crossings;
            }
        }
        if (crossings < 2) {
            return 0;
        }
        return (crossings - 1) * static_cast<double>(sampleRate) / static_cast<double>(last - first);
    }
};

int mixerRate() {
    std::lock_guard<std::mutex> guard(MixerDeviceLock());
    return MIX_FREQ_IDX < 0 ? 0 : MIX_FREQS[static_cast<std::size_t>(MIX_FREQ_IDX)];
}

TEST_F(PlayerRate, AcceptsQuarterToFourTimesOnly) {
    TAVPlayer player(nullptr);
    EXPECT_EQ(player.PlaybackRate(), 1.0);
    for (double ok : {0.25, 0.5, 1.0, 3.3, 4.0}) {
        EXPECT_NO_THROW(player.SetPlaybackRate(ok));
        EXPECT_EQ(player.PlaybackRate(), ok);
    }
    player.SetPlaybackRate(1.5);
    for (double bad : {0.0, 0.2, -1.0, 4.01, 100.0, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
        try {
            player.SetPlaybackRate(bad);
            ADD_FAILURE() << bad << " accepted";
        } catch (const Exception& e) {
            EXPECT_NE(std::strstr(e.what(), "Invalid Playback Rate"), nullptr) << e.what();
        }
        EXPECT_EQ(player.PlaybackRate(), 1.5) << "a refused value changes nothing";
    }
}

TEST_F(PlayerRate, PicturesAndSoundFollowTheRate) {
    constexpr double seconds = 1.6;
    const std::string clip = playertest::AVClip(seconds);
    ASSERT_FALSE(clip.empty());
    for (double rate : {0.5, 1.5, 2.0}) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        TAVPlayer player(nullptr);
        TPlayerProbe probe(player);
        TSoundRecorder sound;
        std::vector<double> shownAt;  // wall seconds of each picture
        std::vector<double> shownPts; // its time stamp
        const auto begin = Clock::now();
        const auto previous = player.OnVideoDisplay;
        player.OnVideoDisplay = [&](TObject* sender, AVFrame* frame) {
            previous(sender, frame);
            shownAt.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
            shownPts.push_back(player.Sync().vidclk.Pts());
        };
        player.OnAudioBuffer = [&](TObject*, void* data, int size) { sound.Add(data, size); };
        player.SetPlaybackRate(rate);
        player.OpenMovie(clip);
        ASSERT_TRUE(PumpUntil([&] { return probe.finished > 0; }, 20));
        // The sound still queued plays out: wait until nothing more is written.
        std::size_t written = 0;
        for (int i = 0; i < 40 && (i < 4 || sound.Count() != written); ++i) {
            written = sound.Count();
            PumpFor(0.1);
        }
        const int device = mixerRate();
        player.CloseMovie();
        ASSERT_GT(device, 0);

        ASSERT_GT(shownAt.size(), 10u);
        // Movie time per wall second, from the pictures shown: a busy machine may drop some of them late,
        // which leaves the pace of those shown as it is.
        const double pace = (shownPts.back() - shownPts.front()) / (shownAt.back() - shownAt.front());
        EXPECT_NEAR(pace, rate, rate * 0.2) << "movie seconds per wall second";
        const double soundSeconds = static_cast<double>(sound.Count()) / device;
        EXPECT_NEAR(soundSeconds, seconds / rate, 0.25 * seconds / rate) << "length of the sound written";
        EXPECT_NEAR(sound.ToneHz(device), 440.0, 440.0 * 0.05) << "the sound keeps its pitch";
        std::vector<double> wallOffsets;
        for (double o : probe.offsets) {
            wallOffsets.push_back(std::fabs(o) / rate);
        }
        ASSERT_GT(wallOffsets.size(), 10u);
        EXPECT_LT(percentile(wallOffsets, 0.5), 0.045) << "A/V offset, median";
        EXPECT_LT(percentile(wallOffsets, 0.9), 0.1) << "A/V offset, 90th percentile";
    }
}

TEST_F(PlayerRate, ChangeWhilePlayingTakesEffectWithoutAJump) {
    const std::string clip = playertest::AVClip(3.0);
    ASSERT_FALSE(clip.empty());
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    player.OpenMovie(clip);
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures > 0; }, 10));
    PumpFor(0.5);
    const int seeks = probe.seeks;
    for (double rate : {2.0, 0.5}) {
        SCOPED_TRACE("to rate " + std::to_string(rate));
        // Each reading with the wall times just before and just after it: on a busy machine this thread
        // can lose the core between taking the time and reading the position.
        struct Sample {
            double before, position, after;
            double wall() const { return (before + after) / 2; }
        };
        std::vector<Sample> samples;
        const auto changed = Clock::now();
        const auto since = [&] { return std::chrono::duration<double>(Clock::now() - changed).count(); };
        player.SetPlaybackRate(rate);
        while (Clock::now() - changed < std::chrono::milliseconds(700)) {
            Sample s{};
            s.before = since();
            s.position = player.Position();
            s.after = since();
            samples.push_back(s);
            CheckSynchronize(5);
        }
        // Continuous: no step between two readings beyond what the fastest of the two rates explains over
        // the longest time that can lie between them.
        double worst = 0;
        for (std::size_t i = 1; i < samples.size(); ++i) {
            const double step = samples[i].position - samples[i - 1].position;
            const double expected = (samples[i].after - samples[i - 1].before) * std::max(rate, 1.0);
            worst = std::max(worst, std::fabs(step) - expected);
        }
        EXPECT_LT(worst, 0.06) << "the clock jumped";
        // From 100 ms after the change on, the position advances at the new rate.
        const auto at = [&](double wall) {
            return *std::find_if(samples.begin(), samples.end(),
                                 [&](const Sample& s) { return s.wall() >= wall; });
        };
        const Sample a = at(0.1);
        const Sample b = samples.back();
        EXPECT_NEAR((b.position - a.position) / (b.wall() - a.wall()), rate, 0.15 * rate);
    }
    EXPECT_EQ(probe.seeks, seeks) << "a change of rate is no seek";
    EXPECT_GT(probe.pictures, 40);
}

} // namespace
} // namespace quorvex
