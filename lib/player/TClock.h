// A playback clock: a time in seconds that advances with FFmpeg's monotonic clock at a given speed, and
// belongs to the data of one serial. All operations are thread-safe (a clock is written by the refresh,
// mixer, read and main threads).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace quorvex {

class TClock {
public:
    // speed 1, not paused, following queue_serial (null: its own serial), value NaN with serial -1.
    void init_clock(const std::atomic<std::int32_t>* queue_serial);
    void set_clock_at(double pts, std::int32_t serial, double time);
    // The same, and from then on the clock advances at newSpeed (one update, so no reader sees a mix).
    void set_clock_at(double pts, std::int32_t serial, double time, double newSpeed);
    void set_clock(double pts, std::int32_t serial);
    // The value now; NaN when the clock's serial is not the one it follows. A paused clock returns its pts.
    double get_clock() const;
    double get_clock_at(double now) const;
    void set_clock_speed(double speed);
    // Sets this clock to slave's value when slave is valid and this one is invalid or more than 10 s away.
    void sync_clock_to_slave(const TClock& slave);

    void SetPaused(bool paused);
    bool Paused() const;
    double Speed() const;
    double LastUpdated() const;
    double Pts() const;
    std::int32_t Serial() const { return serial.load(); }

    // FFmpeg's monotonic clock in seconds.
    static double Now();

private:
    mutable std::mutex FLock; // guards every field but serial
    double pts = 0;
    double pts_drift = 0;
    double last_updated = 0;
    double speed = 1.0;
    std::atomic<std::int32_t> serial{-1};
    bool paused = false;
    const std::atomic<std::int32_t>* queue_serial = nullptr;
};

} // namespace quorvex
