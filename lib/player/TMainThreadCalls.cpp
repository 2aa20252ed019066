/*
 * Each Run off the main thread records a shared Pending entry, posts the call with TThread::Queue
 * and sleeps until the call marks the entry done or ReleaseAll marks it released. The waiter, the
 * posted lambda and FPending all share the record, so it lives as long as any of them needs it.
 * ReleaseAll works on a copy of FPending, so released waiters can remove themselves while it
 * notifies.
 */
#include "player/TMainThreadCalls.h"

#include "platform/MainThread.h"
#include "platform/TThread.h"

#include <algorithm>

namespace quorvex {

void TMainThreadCalls::Run(std::function<void()> fn) {
    if (IsMainThread()) {
        fn();
        return;
    }
    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FPending.push_back(pending);
    }
    // The posted call holds only the shared record, so it stays harmless when it runs after its
    // waiter was released and the owner is gone.
    TThread::Queue([pending, fn = std::move(fn)] {
        {
            std::lock_guard<std::mutex> lock(pending->mutex);
            // A call released before the main thread reached it is skipped entirely.
            if (pending->released) {
                return;
            }
        }
        std::exception_ptr error;
        try {
            fn();
        } catch (...) {
            // What fn throws is caught here, so it does not escape into the main thread's queue
            // processing, and is handed to the waiter.
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(pending->mutex);
            pending->error = error;
            pending->done = true;
        }
        pending->cond.notify_all();
    });
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(pending->mutex);
        pending->cond.wait(lock, [&] { return pending->done || pending->released; });
        // A released waiter ignores any error from a call that finished after the release.
        if (!pending->released) {
            error = pending->error;
        }
    }
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FPending.erase(std::remove(FPending.begin(), FPending.end(), pending), FPending.end());
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

void TMainThreadCalls::ReleaseAll() {
    std::vector<std::shared_ptr<Pending>> pending;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        pending = FPending;
    }
    for (const auto& call : pending) {
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            call->released = true;
        }
        call->cond.notify_all();
    }
}

} // namespace quorvex
