// Clocks and synchronisation rules: master selection, clock validity, picture delay, audio correction,
// external clock speed, and the width rounding reported to views.
#include "PlayerTestSupport.h"

#include "binding/avlib.h"
#include "player/PlayerTypes.h"
#include "player/TAVSync.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace quorvex {
namespace {

class PlayerSync : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLibs();
        // Each clock is tied to a serial counter, and the test changes that counter to make the
        // clock invalid; the external clock gets no counter here.
        sync.vidclk.init_clock(&videoSerial);
        sync.audclk.init_clock(&audioSerial);
        sync.extclk.init_clock(nullptr);
    }
    std::atomic<std::int32_t> videoSerial{1};
    std::atomic<std::int32_t> audioSerial{1};
    TAVSync sync;
};

// Each case is a requested clock plus which streams exist. A video master with no video falls back
// to audio, an audio master with no audio falls back to external, and external is kept whatever
// streams exist.
TEST_F(PlayerSync, MasterSelection) {
    struct Case {
        TAVClock type;
        bool video, audio;
        int master;
    } cases[] = {
        {clVideo, true, true, AV_SYNC_VIDEO_MASTER},      {clVideo, false, true, AV_SYNC_AUDIO_MASTER},
        {clAudio, true, true, AV_SYNC_AUDIO_MASTER},      {clAudio, true, false, AV_SYNC_EXTERNAL_CLOCK},
        {clExternal, true, true, AV_SYNC_EXTERNAL_CLOCK}, {clExternal, false, true, AV_SYNC_EXTERNAL_CLOCK},
    };
    for (const Case& c : cases) {
        sync.ClockType = c.type;
        sync.HasVideo = c.video;
        sync.HasAudio = c.audio;
        EXPECT_EQ(sync.get_master_sync_type(), c.master) << c.type << c.video << c.audio;
    }
}

TEST_F(PlayerSync, ClockValidityPauseAndSlaving) {
    // The 0.05 tolerances below allow for time passing between set_clock and get_clock.
    EXPECT_TRUE(std::isnan(sync.vidclk.get_clock())) << "a fresh clock has no value";
    sync.vidclk.set_clock(5.0, 1);
    EXPECT_NEAR(sync.vidclk.get_clock(), 5.0, 0.05);
    // Raising the serial to 2 makes the clock read NaN until set_clock is called again with the
    // matching serial.
    videoSerial = 2; // the queue was flushed
    EXPECT_TRUE(std::isnan(sync.vidclk.get_clock()));
    sync.vidclk.set_clock(7.0, 2);
    EXPECT_NEAR(sync.vidclk.get_clock(), 7.0, 0.05);

    sync.vidclk.SetPaused(true);
    const double frozen = sync.vidclk.get_clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Exact equality: while paused, the reading must not move at all across the 30 ms sleep.
    EXPECT_EQ(sync.vidclk.get_clock(), frozen);
    sync.vidclk.SetPaused(false);

    // The external clock follows a valid slave when invalid or more than 10 s away, not otherwise.
    sync.extclk.sync_clock_to_slave(sync.vidclk);
    // The external clock was never set, so it is invalid and takes the video clock's 7.0.
    EXPECT_NEAR(sync.extclk.get_clock(), 7.0, 0.05);
    // Passing the clock's own Serial() keeps the new value valid.
    sync.extclk.set_clock(12.0, sync.extclk.Serial());
    sync.extclk.sync_clock_to_slave(sync.vidclk);
    // 12.0 is 5 s from the slave's 7.0, inside the 10 s window, so it is kept.
    EXPECT_NEAR(sync.extclk.get_clock(), 12.0, 0.05);
    sync.extclk.set_clock(30.0, sync.extclk.Serial());
    sync.extclk.sync_clock_to_slave(sync.vidclk);
    // 30.0 is 23 s away, so the external clock is pulled back to 7.0.
    EXPECT_NEAR(sync.extclk.get_clock(), 7.0, 0.05);
}

// With audio as master, the difference is video minus audio. Last case: the threshold is min(0.1,
// 0.2) = 0.1 and -0.15 lies past it, so the delay becomes 0.2 - 0.15 = 0.05.
TEST_F(PlayerSync, ComputeTargetDelay) {
    sync.HasVideo = true;
    sync.HasAudio = true;
    sync.ClockType = clAudio;
    struct Case {
        double videoMinusMaster;
        double delay;
        double expected;
    } cases[] = {
        {-0.2, 0.04, 0.0},   // late: shortened to nothing
        {-0.03, 0.04, 0.04}, // inside the threshold
        {0.2, 0.04, 0.08},   // early, short picture: doubled
        {0.2, 0.2, 0.4},     // early, long picture: lengthened by the difference
        {12.0, 0.04, 0.04},  // too far apart: unchanged
        {-0.05, 0.2, 0.2},   // threshold is min(0.1, delay) = 0.1
        {-0.15, 0.2, 0.05},
    };
    for (const Case& c : cases) {
        // Both clocks are set again in each case, so time spent in earlier cases does not shift
        // the difference; 0.002 absorbs the few microseconds between calls.
        sync.audclk.set_clock(100.0, 1);
        sync.vidclk.set_clock(100.0 + c.videoMinusMaster, 1);
        EXPECT_NEAR(sync.compute_target_delay(c.delay), c.expected, 0.002)
            << c.videoMinusMaster << " " << c.delay;
    }
    sync.ClockType = clVideo;
    sync.audclk.set_clock(100.0, 1);
    sync.vidclk.set_clock(99.0, 1);
    EXPECT_EQ(sync.compute_target_delay(0.04), 0.04) << "the video master keeps its own pace";
}

TEST_F(PlayerSync, SynchronizeAudioAveragesThenCorrectsWithinTenPercent) {
    sync.HasVideo = true;
    sync.HasAudio = true;
    sync.ClockType = clVideo; // audio is a slave
    // Pins the computed coefficient, so a change to the expression is caught before the averaging
    // expectations below.
    sync.audio_diff_avg_coef = std::exp(std::log2(0.01) / 20);
    EXPECT_NEAR(sync.audio_diff_avg_coef, 0.7173489978, 1e-9);
    sync.audio_diff_threshold = 0.05;
    struct Case {
        double audioMinusMaster;
        int expectedAfterAveraging;
    } cases[] = {{0.5, 1100}, {-0.5, 900}, {0.001, 1000}, {0.02, 1000}};
    for (const Case& c : cases) {
        // Clears the running average so every case starts counting from zero; during the first 20
        // frames the sample count must stay at 1000.
        sync.ResetAudioDiff();
        for (int i = 0; i < 20; ++i) {
            sync.vidclk.set_clock(50.0, 1);
            sync.audclk.set_clock(50.0 + c.audioMinusMaster, 1);
            EXPECT_EQ(sync.synchronize_audio(1000, 44100), 1000) << "frame " << i << " of the averaging";
        }
        // Once averaged, corrections are capped at 10% of 1000. At 44100 Hz, 0.5 s is 22050
        // samples, far past the cap, so the result is 1100, or 900 for -0.5. The 0.001 and 0.02
        // differences average below the 0.05 threshold and stay at 1000.
        for (int i = 0; i < 5; ++i) {
            sync.vidclk.set_clock(50.0, 1);
            sync.audclk.set_clock(50.0 + c.audioMinusMaster, 1);
            const int n = sync.synchronize_audio(1000, 44100);
            EXPECT_GE(n, 900);
            EXPECT_LE(n, 1100);
            if (i == 4) {
                EXPECT_EQ(n, c.expectedAfterAveraging) << c.audioMinusMaster;
            }
        }
    }
    // Far apart (no sync) resets the averaging.
    sync.vidclk.set_clock(50.0, 1);
    // A 15 s gap is treated as out of sync: no correction, and the averaging count drops back to
    // 0.
    sync.audclk.set_clock(65.0, 1);
    EXPECT_EQ(sync.synchronize_audio(1000, 44100), 1000);
    EXPECT_EQ(sync.audio_diff_avg_count, 0);
    // Audio master: never corrected.
    sync.ClockType = clAudio;
    EXPECT_EQ(sync.synchronize_audio(1000, 44100), 1000);
}

// Calls with (1, 50) step the speed down to a floor of 0.900. Calls with (20, 20) raise it to a
// ceiling of 1.010. With 200 calls there is room for the 100 steps of 0.001 that the 0.1 span
// needs.
TEST_F(PlayerSync, ExternalClockSpeedStaysInBoundsAndReturns) {
    sync.HasVideo = true;
    sync.HasAudio = true;
    // The external clock is made valid before its speed is adjusted.
    sync.extclk.set_clock(0.0, sync.extclk.Serial());
    for (int i = 0; i < 200; ++i) {
        sync.check_external_clock_speed(1, 50);
        ASSERT_GE(sync.extclk.Speed(), 0.9 - 1e-12);
    }
    EXPECT_NEAR(sync.extclk.Speed(), 0.900, 1e-9);
    for (int i = 0; i < 200; ++i) {
        sync.check_external_clock_speed(20, 20);
        ASSERT_LE(sync.extclk.Speed(), 1.010 + 1e-12);
    }
    EXPECT_NEAR(sync.extclk.Speed(), 1.010, 1e-9);
    // In the normal band: back towards 1.0 one step at a time, then stays there.
    sync.check_external_clock_speed(6, 6);
    // One call in the normal band moves the speed by 0.001, from 1.010 to 1.009.
    EXPECT_NEAR(sync.extclk.Speed(), 1.009, 1e-9);
    for (int i = 0; i < 20; ++i) {
        sync.check_external_clock_speed(6, 6);
    }
    // Exact 1.0: nine more steps reach it, and the remaining calls must leave it there.
    EXPECT_EQ(sync.extclk.Speed(), 1.0);
}

// Rounds to the nearest multiple of 16, with halves going up and 16 as the minimum. 1366/16 =
// 85.375 gives 1360; 1080/16 = 67.5 gives 1088; 24 → 32 but 23 → 16; 0 and 7 give 16.
TEST(PlayerRound, RoundTo16) {
    struct Case {
        int in, out;
    } cases[] = {{1366, 1360}, {1080, 1088}, {1920, 1920}, {0, 16}, {7, 16}, {24, 32}, {23, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(RoundTo16(c.in), c.out) << c.in;
    }
}

} // namespace
} // namespace quorvex
