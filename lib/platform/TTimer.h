#pragma once

#include <cstdint>

#include "platform/Events.h"
#include "platform/TComponent.h"

namespace quorvex {

// Calls OnTimer on the main thread, from CheckSynchronize, every Interval() milliseconds while
// Enabled(). Enabling, disabling or changing the interval restarts the period; an interval of 0
// stops the timer; destroying it cancels it. A timer is created, used and destroyed on the main
// thread only.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    int Interval() const { return interval_; }
    // Negative values throw Exception.
    void SetInterval(int milliseconds);

    TNotifyEvent OnTimer;

protected:
    // Fires OnTimer; override to react without a handler.
    virtual void Timer();

private:
    void UpdateTimer();

    bool enabled_ = true;
    int interval_ = 1000;
    std::uint64_t timerId_ = 0; // 0 = not registered with the dispatcher
};

} // namespace quorvex
