/*
 * Keeps each clock as a pts plus its drift from the monotonic time, with the time of the last
 * update and a speed, all under FLock, and extrapolates from the last update when read. A clock
 * reads NaN when the serial it follows differs from its own serial, so init_clock has to run first
 * to point queue_serial somewhere. set_clock_speed and sync_clock_to_slave first re-anchor the
 * clock at its current value and only then change it.
 */
#include "player/TClock.h"

#include "binding/EntryPoints.h"

#include <cmath>
#include <limits>

namespace quorvex {

namespace {
constexpr double AV_NOSYNC_THRESHOLD = 10.0;
}

double TClock::Now() {
    return static_cast<double>(av_gettime_relative()) / 1000000.0;
}

void TClock::init_clock(const std::atomic<std::int32_t>* queueSerial) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        speed = 1.0;
        paused = false;
        queue_serial = queueSerial ? queueSerial : &serial;
    }
    // The NaN value makes get_clock return NaN until the first real set_clock, even for a clock
    // that follows its own serial.
    set_clock(std::numeric_limits<double>::quiet_NaN(), -1);
}

void TClock::set_clock_at(double value, std::int32_t newSerial, double time) {
    std::lock_guard<std::mutex> lock(FLock);
    pts = value;
    last_updated = time;
    pts_drift = value - time;
    serial = newSerial;
}

void TClock::set_clock_at(double value, std::int32_t newSerial, double time, double newSpeed) {
    std::lock_guard<std::mutex> lock(FLock);
    pts = value;
    last_updated = time;
    pts_drift = value - time;
    serial = newSerial;
    speed = newSpeed;
}

void TClock::set_clock(double value, std::int32_t newSerial) {
    set_clock_at(value, newSerial, Now());
}

double TClock::get_clock_at(double now) const {
    std::lock_guard<std::mutex> lock(FLock);
    if (paused) {
        return pts;
    }
    // A clock whose init_clock never ran follows nothing, and one whose serial is stale reads NaN;
    // callers take NaN to mean no usable clock.
    if (!queue_serial || queue_serial->load() != serial.load()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // The value is the last pts plus the elapsed time scaled by speed. Example: set to 10 at time
    // 100 with speed 0.5 and read at 104: drift is -90, so 104 - 90 = 14, minus 4 * 0.5 = 2,
    // giving 12, which is 10 + 4 * 0.5.
    return pts_drift + now - (now - last_updated) * (1.0 - speed);
}

double TClock::get_clock() const {
    return get_clock_at(Now());
}

void TClock::set_clock_speed(double newSpeed) {
    // Re-anchoring at the current value first means the old speed covers the time up to now and
    // the new speed applies only from here. Without it, the whole interval since the last update
    // would be rescaled.
    set_clock(get_clock(), serial.load());
    std::lock_guard<std::mutex> lock(FLock);
    speed = newSpeed;
}

void TClock::sync_clock_to_slave(const TClock& slave) {
    const double c = get_clock();
    const double s = slave.get_clock();
    // Only a valid slave is copied. When both clocks are valid and within 10 s of each other, this
    // clock is left alone, so small drift between them stays.
    if (!std::isnan(s) && (std::isnan(c) || std::fabs(c - s) > AV_NOSYNC_THRESHOLD)) {
        set_clock(s, slave.Serial());
    }
}

void TClock::SetPaused(bool value) {
    std::lock_guard<std::mutex> lock(FLock);
    paused = value;
}

bool TClock::Paused() const {
    std::lock_guard<std::mutex> lock(FLock);
    return paused;
}

double TClock::Speed() const {
    std::lock_guard<std::mutex> lock(FLock);
    return speed;
}

double TClock::LastUpdated() const {
    std::lock_guard<std::mutex> lock(FLock);
    return last_updated;
}

double TClock::Pts() const {
    std::lock_guard<std::mutex> lock(FLock);
    return pts;
}

} // namespace quorvex
