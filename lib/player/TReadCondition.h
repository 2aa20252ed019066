// The read thread's wake-up: decoders that find their queue empty and seek requests signal it, the read
// thread waits on it with a short time-out. Any thread may signal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorvex {

class TReadCondition {
public:
    void Signal() {
        std::lock_guard<std::mutex> lock(FMutex);
        FCond.notify_one();
    }
    void WaitFor(int milliseconds) {
        std::unique_lock<std::mutex> lock(FMutex);
        FCond.wait_for(lock, std::chrono::milliseconds(milliseconds));
    }

private:
    std::mutex FMutex;
    std::condition_variable FCond;
};

} // namespace quorvex
