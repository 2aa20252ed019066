/*
 * Keeps one dispatcher registration that calls Timer() while enabled with a positive interval. The
 * constructor and both setters go through UpdateTimer, which removes any earlier registration
 * before adding a new one, so every change restarts the period.
 */
#include "platform/TTimer.h"

#include "platform/Exception.h"
#include "platform/MainThreadDispatcher.h"

namespace quorvex {

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
    UpdateTimer();
}

TTimer::~TTimer() {
    if (timerId_)
        MainThreadDispatcher::Instance().RemoveTimer(timerId_);
}

void TTimer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    UpdateTimer();
}

void TTimer::SetInterval(int milliseconds) {
    if (milliseconds < 0)
        throw Exception::Fmt("Invalid timer interval %d", milliseconds);
    interval_ = milliseconds;
    UpdateTimer();
}

void TTimer::Timer() {
    if (OnTimer)
        OnTimer(this);
}

void TTimer::UpdateTimer() {
    auto& dispatcher = MainThreadDispatcher::Instance();
    if (timerId_) {
        dispatcher.RemoveTimer(timerId_);
        timerId_ = 0;
    }
    if (enabled_ && interval_ > 0) {
        dispatcher.IsMainThread(); // the first user of the dispatcher becomes the main thread
        // The lambda captures this, so the destructor must remove the registration before the
        // timer is gone.
        timerId_ = dispatcher.AddTimer(interval_, [this] { Timer(); });
    }
}

} // namespace quorvex
