#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace quorvex {

// Process-wide queue of calls for the main thread plus the main thread's timers. Internal to the
// platform layer; the public face is MainThread.h, TThread and TTimer.
class MainThreadDispatcher {
public:
    using Clock = std::chrono::steady_clock;

    // Never destroyed, so threads that outlive main() (FreeOnTerminate) can still post safely.
    static MainThreadDispatcher& Instance();

    void SetMainThread();
    bool IsMainThread();

    // Posts fn and returns at once. Any thread.
    void Post(const void* tag, std::function<void()> fn);
    // Posts fn and blocks until the main thread ran it; rethrows what fn threw. Any thread except
    // the main thread (callers run fn directly there).
    void PostAndWait(std::function<void()> fn);
    // Drops posted (not yet started) calls carrying tag. Any thread; tag must not be null.
    void RemoveTagged(const void* tag);

    bool CheckSynchronize(int timeoutMs);
    // Main thread: runs posted calls until done() is true; done() is re-checked whenever Wake() is
    // called. Timers are not run. An exception thrown by a queued call does not stop the wait; the
    // first one is returned.
    std::exception_ptr DrainUntil(const std::function<bool()>& done);
    // Wakes a main thread waiting in CheckSynchronize or DrainUntil. Any thread.
    void Wake();

    // Timers: main thread only.
    std::uint64_t AddTimer(int intervalMs, std::function<void()> onDue);
    void RemoveTimer(std::uint64_t id);
    int NextTimerTimeout();

    void SetWakeHook(std::function<void()> wake);

private:
    // Completion of a PostAndWait call. The main thread hands the error over under the mutex and
    // keeps no reference to it, so only the waiting thread ever touches the exception afterwards.
    struct Completion {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;        // guarded by mutex
        std::exception_ptr error; // guarded by mutex
    };
    struct Call {
        std::uint64_t seq = 0;
        const void* tag = nullptr;
        std::function<void()> fn;
        std::shared_ptr<Completion> completion; // set for PostAndWait calls
    };
    struct Timer {
        std::chrono::milliseconds interval{};
        Clock::time_point due;
        std::function<void()> onDue;
    };

    MainThreadDispatcher() = default;
    void Enqueue(Call call);
    bool RunPosted();
    bool RunTimers();
    void CallWakeHook();

    std::atomic<std::thread::id> mainThread_{};

    // Guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Call> calls_;
    std::uint64_t nextSeq_ = 1;
    std::uint64_t wakeCount_ = 0;
    std::shared_ptr<const std::function<void()>> wakeHook_;

    // Main thread only.
    std::map<std::uint64_t, Timer> timers_;
    std::uint64_t nextTimerId_ = 1;
};

} // namespace quorvex
