// Copies a source stream into an asynchronous stream in chunks, one chunk per interval, on a thread of its
// own: it imitates a slow network for the player reading the asynchronous stream. The feeder is owned by
// one object and Stop (or the destructor) ends and joins the thread, so it never outlives the streams it
// uses. Start and Stop are for the owning thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace quorvex {
class TStream;
}

namespace quorvex::lumivane {

class TAsyncFeeder {
public:
    static constexpr std::int32_t kChunkBytes = 91280;

    TAsyncFeeder() = default;
    ~TAsyncFeeder() { Stop(); }
    TAsyncFeeder(const TAsyncFeeder&) = delete;
    TAsyncFeeder& operator=(const TAsyncFeeder&) = delete;

    // Stops any earlier run, then copies source (from its position) to target until the source is exhausted
    // or Stop. Both streams must stay alive until Stop returns; nobody else may touch source meanwhile.
    void Start(TStream& source, TStream& target,
               std::chrono::milliseconds interval = std::chrono::milliseconds(1000));
    // Asks the thread to end, wakes it from its pause and joins it. Nothing when none runs.
    void Stop();
    bool Running() const { return FThread.joinable(); }

private:
    void Run(TStream* source, TStream* target, std::chrono::milliseconds interval);

    std::thread FThread;
    std::mutex FMutex;             // guards FStop
    std::condition_variable FWake; // signalled by Stop
    bool FStop = false;
};

} // namespace quorvex::lumivane
