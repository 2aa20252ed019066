// The caller's side of one run: the EncodeCallback record. Asks for stop and pause, reports progress,
// errors and the end, and hands frames over. Used only on the thread that called ffmpeg_main.
#pragma once

#include "FFPtr.h"
#include "qvengine.h"

#include <chrono>
#include <cstdint>

namespace qvengine {

class RunControl {
public:
    explicit RunControl(const EncodeCallback *cb) noexcept;

    // Asks the caller for its state; holds (sleeping, asking again) while it answers "pause".
    // True when a stop was asked, now or earlier.
    bool poll_stop() noexcept;
    // Throttled check for use inside FFmpeg's interrupt callback: never holds, only notices a stop.
    bool interrupt_requested() noexcept;
    bool stop_requested() const noexcept { return stop_; }

    // Progress in seconds of output; sent at most every 100 ms unless `force`.
    void progress(double converted, double total, bool force) noexcept;

    bool wants_video() const noexcept { return cb_ && cb_->video_buffer; }
    bool wants_audio() const noexcept { return cb_ && cb_->audio_buffer; }
    bool flip() const noexcept { return !cb_ || cb_->flip != 0; }
    bool bgr() const noexcept { return !cb_ || cb_->rgb != 0; }
    // True when the callee changed the picture.
    bool video_buffer(AVFrame *bgra, double time_stamp) noexcept;
    void audio_buffer(AVFrame *frame, double time_stamp) noexcept;

    void error() noexcept;
    void finish() noexcept;

private:
    const EncodeCallback *cb_;
    bool stop_ = false;
    std::chrono::steady_clock::time_point last_progress_{};
    std::chrono::steady_clock::time_point last_interrupt_poll_{};
    bool progress_sent_ = false;
};

} // namespace qvengine
