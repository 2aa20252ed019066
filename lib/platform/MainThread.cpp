/*
 * A thin free-function front for the process-wide MainThreadDispatcher, plus a thread join that
 * keeps serving posted calls while the main thread waits.
 */
#include "platform/MainThread.h"

#include <unistd.h>

#include <atomic>

#include "platform/Exception.h"
#include "platform/MainThreadDispatcher.h"

namespace quorvex {

void SetMainThread() {
    MainThreadDispatcher::Instance().SetMainThread();
}

bool IsMainThread() {
    return MainThreadDispatcher::Instance().IsMainThread();
}

std::uint32_t CurrentThreadId() {
    return static_cast<std::uint32_t>(::gettid());
}

bool CheckSynchronize(int timeout_ms) {
    return MainThreadDispatcher::Instance().CheckSynchronize(timeout_ms);
}

int NextTimerTimeout() {
    auto& dispatcher = MainThreadDispatcher::Instance();
    // Off the main thread this answers -1 without reading the timers, which only the main thread
    // may touch.
    return dispatcher.IsMainThread() ? dispatcher.NextTimerTimeout() : -1;
}

void SetWakeMainThread(std::function<void()> wake) {
    MainThreadDispatcher::Instance().SetWakeHook(std::move(wake));
}

void WaitForThread(std::thread& t) {
    if (!t.joinable())
        return;
    // Joining the calling thread would never return, so it is refused before any wait starts.
    if (t.get_id() == std::this_thread::get_id())
        throw Exception("A thread cannot wait for itself");
    auto& dispatcher = MainThreadDispatcher::Instance();
    if (!dispatcher.IsMainThread()) {
        t.join();
        return;
    }
    // std::thread offers no completion signal, so a helper joins it and wakes the main thread.
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        t.join();
        joined.store(true);
        dispatcher.Wake();
    });
    // joined and t stay alive while joiner uses them, because joiner is always joined below before
    // this frame ends.
    const std::exception_ptr error = dispatcher.DrainUntil([&] { return joined.load(); });
    joiner.join();
    if (error)
        std::rethrow_exception(error);
}

} // namespace quorvex
