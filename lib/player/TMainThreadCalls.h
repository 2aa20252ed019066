// Calls that a player's engine threads run on the main thread and wait for. Unlike a plain
// TThread::Synchronize, a waiting engine thread can be let go before its call has finished: the player
// does that when the movie is closed (or the player destroyed) from inside such a call, so that the close
// can wait for the very thread that is waiting for it.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvex {

class TMainThreadCalls {
public:
    TMainThreadCalls() = default;
    TMainThreadCalls(const TMainThreadCalls&) = delete;
    TMainThreadCalls& operator=(const TMainThreadCalls&) = delete;

    // Runs fn on the main thread and waits until it has run or ReleaseAll was called. On the main
    // thread fn runs at once. What fn throws is rethrown here when the caller was still waiting. A call
    // released before the main thread reached it never runs. Any thread.
    void Run(std::function<void()> fn);

    // Lets every thread waiting in Run go on; calls that have not started are dropped. Calls made
    // afterwards run and are waited for as usual. Main thread.
    void ReleaseAll();

private:
    struct Pending {
        std::mutex mutex;
        std::condition_variable cond;
        bool done = false;     // guarded by mutex
        bool released = false; // guarded by mutex
        std::exception_ptr error;
    };

    // Guarded by FMutex: the calls whose threads are waiting.
    std::mutex FMutex;
    std::vector<std::shared_ptr<Pending>> FPending;
};

} // namespace quorvex
