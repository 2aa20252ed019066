// The player's three clocks, the choice of the master clock and the synchronisation rules: picture delay,
// audio sample correction and the speed of the external clock.
#pragma once

#include "player/PlayerTypes.h"
#include "player/TClock.h"

#include <atomic>
#include <cstdint>

namespace quorvex {

class TAVSync {
public:
    TClock audclk;
    TClock vidclk;
    TClock extclk;

    // Written by the owner (main or opening thread), read by every engine thread.
    std::atomic<TAVClock> ClockType{clAudio};
    std::atomic<bool> HasVideo{false};
    std::atomic<bool> HasAudio{false};
    double max_frame_duration = 10.0;
    // Movie seconds per wall second (the playback rate); the main thread writes it through SetRate.
    std::atomic<double> Rate{1.0};

    // Audio correction state: mixer thread only (set up before the output starts).
    double audio_diff_cum = 0;
    double audio_diff_avg_coef = 0;
    int audio_diff_avg_count = 0;
    double audio_diff_threshold = 0;

    // 0 audio, 1 video, 2 external.
    int get_master_sync_type() const;
    double get_master_clock() const;
    // Sets the video clock and lets the external clock follow it.
    void update_video_pts(double pts, std::int32_t serial);
    // The display time (wall seconds) of a picture whose nominal duration is delay (movie seconds), adapted
    // to the master clock.
    double compute_target_delay(double delay) const;
    // The number of samples wanted from an audio frame of nb_samples at sample_rate Hz.
    int synchronize_audio(int nb_samples, int sample_rate);
    // One speed step of the external clock from the packet counts of the selected streams' queues.
    void check_external_clock_speed(int videoPackets, int audioPackets);
    // Sets the playback rate: the video and external clocks go on from their current value at the new
    // speed; the audio clock takes the rate of the sound it plays at its next update (mixer thread).
    void SetRate(double rate);
    // Gives the video and external clocks the rate's speed (after init_clock).
    void ApplyRate();
    // Wall seconds that span movie seconds at the current rate.
    double ToWall(double movieSeconds) const { return movieSeconds / Rate.load(); }
    // Resets the averaging of synchronize_audio.
    void ResetAudioDiff();
};

} // namespace quorvex
