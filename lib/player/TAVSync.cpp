/*
 * Picks the master clock and derives corrections that keep the other streams on it. Video frames
 * get an adjusted delay, audio gets an adjusted sample count, and the external clock's speed is
 * nudged by queue fill. SetRate and ApplyRate scale the clock speeds with the playback rate.
 */
#include "player/TAVSync.h"

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {
constexpr double AV_SYNC_THRESHOLD_MIN = 0.04;
constexpr double AV_SYNC_THRESHOLD_MAX = 0.1;
constexpr double AV_SYNC_FRAMEDUP_THRESHOLD = 0.1;
constexpr double AV_NOSYNC_THRESHOLD = 10.0;
constexpr int AUDIO_DIFF_AVG_NB = 20;
constexpr int SAMPLE_CORRECTION_PERCENT_MAX = 10;
constexpr int EXTERNAL_CLOCK_MIN_FRAMES = 2;
constexpr int EXTERNAL_CLOCK_MAX_FRAMES = 10;
constexpr double EXTERNAL_CLOCK_SPEED_MIN = 0.900;
constexpr double EXTERNAL_CLOCK_SPEED_MAX = 1.010;
constexpr double EXTERNAL_CLOCK_SPEED_STEP = 0.001;
} // namespace

// A missing stream moves the choice down. clVideo without video gives audio master even when
// HasAudio is false, while clAudio without audio gives the external clock.
int TAVSync::get_master_sync_type() const {
    switch (ClockType.load()) {
    case clVideo:
        return HasVideo ? AV_SYNC_VIDEO_MASTER : AV_SYNC_AUDIO_MASTER;
    case clAudio:
        return HasAudio ? AV_SYNC_AUDIO_MASTER : AV_SYNC_EXTERNAL_CLOCK;
    default:
        return AV_SYNC_EXTERNAL_CLOCK;
    }
}

double TAVSync::get_master_clock() const {
    switch (get_master_sync_type()) {
    case AV_SYNC_VIDEO_MASTER:
        return vidclk.get_clock();
    case AV_SYNC_AUDIO_MASTER:
        return audclk.get_clock();
    default:
        return extclk.get_clock();
    }
}

void TAVSync::update_video_pts(double pts, std::int32_t serial) {
    vidclk.set_clock(pts, serial);
    extclk.sync_clock_to_slave(vidclk);
}

// Example with wall values: delay 0.04 gives threshold 0.04. If video is 0.05 behind, the result
// is max(0, -0.01) = 0. If it is 0.05 ahead, the result is 0.08. With delay 0.2 the threshold is
// 0.1, and 0.15 ahead gives 0.35.
double TAVSync::compute_target_delay(double movieDelay) const {
    const double delay = ToWall(movieDelay);
    if (get_master_sync_type() == AV_SYNC_VIDEO_MASTER) {
        return delay;
    }
    const double movieDiff = vidclk.get_clock() - get_master_clock();
    const double sync_threshold = std::max(AV_SYNC_THRESHOLD_MIN, std::min(AV_SYNC_THRESHOLD_MAX, delay));
    // The max_frame_duration test is done on the movie-time difference, before conversion, and
    // such gaps are left uncorrected.
    if (std::isnan(movieDiff) || std::fabs(movieDiff) >= max_frame_duration) {
        return delay;
    }
    const double diff = ToWall(movieDiff);
    if (diff <= -sync_threshold) {
        return std::max(0.0, delay + diff);
    }
    if (diff >= sync_threshold && delay > AV_SYNC_FRAMEDUP_THRESHOLD) {
        return delay + diff;
    }
    if (diff >= sync_threshold) {
        return 2 * delay;
    }
    return delay;
}

void TAVSync::ResetAudioDiff() {
    audio_diff_avg_count = 0;
    audio_diff_cum = 0;
}

int TAVSync::synchronize_audio(int nb_samples, int sample_rate) {
    if (get_master_sync_type() == AV_SYNC_AUDIO_MASTER) {
        return nb_samples;
    }
    const double diff = audclk.get_clock() - get_master_clock();
    if (std::isnan(diff) || std::fabs(diff) >= AV_NOSYNC_THRESHOLD) {
        ResetAudioDiff();
        return nb_samples;
    }
    // audio_diff_cum is a weighted sum in which older differences fade by audio_diff_avg_coef.
    // Multiplying it by 1 - coef below turns it into a weighted mean. The first 20 calls only
    // accumulate.
    audio_diff_cum = diff + audio_diff_avg_coef * audio_diff_cum;
    if (audio_diff_avg_count < AUDIO_DIFF_AVG_NB) {
        ++audio_diff_avg_count;
        return nb_samples;
    }
    const double avg_diff = audio_diff_cum * (1.0 - audio_diff_avg_coef);
    if (std::fabs(avg_diff) < audio_diff_threshold) {
        return nb_samples;
    }
    int wanted = nb_samples + static_cast<int>(ToWall(diff) * sample_rate);
    // Example: 1024 samples give the range 921..1126. At 44100 Hz, a wall difference of 0.01 wants
    // 1465 samples, which is clamped to 1126.
    const int min_nb = nb_samples * (100 - SAMPLE_CORRECTION_PERCENT_MAX) / 100;
    const int max_nb = nb_samples * (100 + SAMPLE_CORRECTION_PERCENT_MAX) / 100;
    return std::clamp(wanted, min_nb, max_nb);
}

void TAVSync::check_external_clock_speed(int videoPackets, int audioPackets) {
    const bool video = HasVideo;
    const bool audio = HasAudio;
    // The steps act on the speed relative to the playback rate.
    const double rate = Rate;
    double speed = extclk.Speed() / rate;
    // The low-queue test runs first, so one stream running short slows the clock even when the
    // other's queue is full.
    if ((video && videoPackets <= EXTERNAL_CLOCK_MIN_FRAMES) ||
        (audio && audioPackets <= EXTERNAL_CLOCK_MIN_FRAMES)) {
        speed = std::max(speed - EXTERNAL_CLOCK_SPEED_STEP, EXTERNAL_CLOCK_SPEED_MIN);
    } else if ((video && videoPackets > EXTERNAL_CLOCK_MAX_FRAMES) ||
               (audio && audioPackets > EXTERNAL_CLOCK_MAX_FRAMES)) {
        speed = std::min(speed + EXTERNAL_CLOCK_SPEED_STEP, EXTERNAL_CLOCK_SPEED_MAX);
    } else if (speed != 1.0) {
        // The last step lands on 1.0 exactly, so rounding cannot leave the speed oscillating around it.
        if (std::fabs(1.0 - speed) <= EXTERNAL_CLOCK_SPEED_STEP * 1.5) {
            speed = 1.0;
        } else {
            // This moves one step toward 1.0 from either side, e.g. 0.995 becomes 0.996.
            speed = speed + EXTERNAL_CLOCK_SPEED_STEP * (1.0 - speed) / std::fabs(1.0 - speed);
        }
    }
    extclk.set_clock_speed(speed * rate);
}

// The external clock keeps its correction relative to the rate. For example, speed 0.99 at rate 1
// becomes 1.98 at rate 2, while the video clock takes the plain rate.
void TAVSync::SetRate(double rate) {
    const double old = Rate.exchange(rate);
    vidclk.set_clock_speed(rate);
    extclk.set_clock_speed(extclk.Speed() / old * rate);
}

// Unlike SetRate, this drops any external-clock correction and puts both clocks at the plain rate.
void TAVSync::ApplyRate() {
    const double rate = Rate;
    vidclk.set_clock_speed(rate);
    extclk.set_clock_speed(rate);
}

} // namespace quorvex
