/*
 * Wraps the caller's EncodeCallback record. Polling for state turns a stop answer into a sticky
 * stop_ flag and waits out a pause in 20 ms sleeps. A separate check for FFmpeg's interrupt
 * callback asks at most every 50 ms and never waits. Progress reports are throttled to one per 100
 * ms, and frame, error and finish calls are forwarded with the caller's owner pointer.
 */
#include "RunControl.h"

#include <thread>

namespace qvengine {

namespace {
constexpr int32_t kStateStop = 1;
constexpr int32_t kStatePause = 2;
constexpr auto kPausePoll = std::chrono::milliseconds(20);
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr auto kInterruptPoll = std::chrono::milliseconds(50);
} // namespace

RunControl::RunControl(const EncodeCallback *cb) noexcept : cb_(cb) {}

bool RunControl::poll_stop() noexcept
{
    // Once stop_ is set the caller is not asked again; without a callback or its check_state,
    // nothing here ever stops or pauses the run.
    if (stop_ || !cb_ || !cb_->check_state)
        return stop_;
    for (;;) {
        int32_t state = 0;
        cb_->check_state(cb_->owner, &state);
        if (state == kStateStop) {
            stop_ = true;
            return true;
        }
        // Any answer other than stop or pause, including the 0 left in state when the callback
        // writes nothing, lets the run go on.
        if (state != kStatePause)
            return false;
        std::this_thread::sleep_for(kPausePoll);
    }
}

bool RunControl::interrupt_requested() noexcept
{
    if (stop_ || !cb_ || !cb_->check_state)
        return stop_;
    const auto now = std::chrono::steady_clock::now();
    // Calls closer than 50 ms to the last real query report false without asking the caller; a
    // pause answer is ignored here.
    if (now - last_interrupt_poll_ < kInterruptPoll)
        return false;
    last_interrupt_poll_ = now;
    int32_t state = 0;
    cb_->check_state(cb_->owner, &state);
    if (state == kStateStop)
        stop_ = true;
    return stop_;
}

void RunControl::progress(double converted, double total, bool force) noexcept
{
    if (!cb_ || !cb_->encode_progress)
        return;
    const auto now = std::chrono::steady_clock::now();
    // The first report always goes out; later ones within 100 ms of the last one sent are dropped
    // unless force is set.
    if (!force && progress_sent_ && now - last_progress_ < kProgressInterval)
        return;
    last_progress_ = now;
    progress_sent_ = true;
    cb_->encode_progress(cb_->owner, converted, total);
}

bool RunControl::video_buffer(AVFrame *bgra, double time_stamp) noexcept
{
    int32_t modified = 0;
    cb_->video_buffer(cb_->owner, bgra, time_stamp, &modified);
    // Only an answer of exactly 1 counts as a changed picture.
    return modified == 1;
}

void RunControl::audio_buffer(AVFrame *frame, double time_stamp) noexcept
{
    cb_->audio_buffer(cb_->owner, frame, time_stamp);
}

void RunControl::error() noexcept
{
    if (cb_ && cb_->do_error)
        cb_->do_error(cb_->owner);
}

void RunControl::finish() noexcept
{
    if (cb_ && cb_->finish)
        cb_->finish(cb_->owner);
}

} // namespace qvengine
