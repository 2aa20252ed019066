/*
 * Start spawns a std::thread into Run, which publishes the id, runs Execute, and sends OnTerminate
 * through Synchronize. Run then either deletes the object or sets finished_ and wakes the
 * dispatcher. Waits on the main thread drain queued calls until finished_, so a worker blocked in
 * Synchronize can finish.
 */
#include "platform/TThread.h"

#include <system_error>

#include "platform/Exception.h"
#include "platform/MainThread.h"
#include "platform/MainThreadDispatcher.h"

namespace quorvex {

TThread::~TThread() {
    if (!thread_.joinable())
        return;
    // A thread cannot join itself, and detaching keeps the std::thread destructor from terminating
    // the process.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach(); // deleted from its own Execute or OnTerminate
        return;
    }
    Terminate();
    try {
        Join();
    } catch (...) {
        // A queued call failed while we waited; a destructor cannot report it.
    }
}

void TThread::Start() {
    if (started_)
        throw Exception("Thread already started");
    MainThreadDispatcher::Instance().IsMainThread();
    // Held until thread_ is assigned. A self-freeing Run takes the same lock before detaching, so
    // it cannot detach an unset thread_.
    std::lock_guard lock(startMutex_);
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        throw Exception(std::string("Cannot create thread: ") + e.what());
    }
    started_ = true;
    // The worker cannot free itself before we release startMutex_, so this wait is safe.
    threadId_.wait(0);
}

void TThread::Run() {
    threadId_.store(CurrentThreadId());
    threadId_.notify_all();
    try {
        Execute();
    } catch (...) {
        fatal_ = std::current_exception();
    }
    if (OnTerminate) {
        try {
            Synchronize([this] { OnTerminate(this); });
        } catch (...) {
            // An exception from Execute takes precedence over one from OnTerminate.
            if (!fatal_)
                fatal_ = std::current_exception();
        }
    }
    // finished_ is written before delete this, and nothing of the object is touched afterwards.
    if (freeOnTerminate_.load()) {
        {
            std::lock_guard lock(startMutex_);
            thread_.detach();
        }
        finished_.store(true);
        delete this;
        return;
    }
    finished_.store(true);
    // Wakes a main thread waiting in DrainUntil so it re-checks finished_.
    MainThreadDispatcher::Instance().Wake();
}

void TThread::WaitFor() {
    if (freeOnTerminate_.load())
        throw Exception("Cannot wait for a thread that frees itself");
    Join();
}

void TThread::Join() {
    if (!thread_.joinable())
        return;
    if (thread_.get_id() == std::this_thread::get_id())
        throw Exception("A thread cannot wait for itself");
    auto& dispatcher = MainThreadDispatcher::Instance();
    if (!dispatcher.IsMainThread()) {
        thread_.join();
        return;
    }
    // A plain join here could deadlock against a worker waiting in Synchronize. Draining runs its
    // calls until finished_, and any error is rethrown only after the join.
    const std::exception_ptr error = dispatcher.DrainUntil([this] { return finished_.load(); });
    thread_.join();
    if (error)
        std::rethrow_exception(error);
}

void TThread::Synchronize(std::function<void()> fn) {
    auto& dispatcher = MainThreadDispatcher::Instance();
    if (dispatcher.IsMainThread()) {
        // Posting and waiting from the main thread would wait on itself.
        fn();
    } else {
        dispatcher.PostAndWait(std::move(fn));
    }
}

void TThread::Queue(std::function<void()> fn) {
    MainThreadDispatcher::Instance().Post(nullptr, std::move(fn));
}

void TThread::Queue(const void* tag, std::function<void()> fn) {
    MainThreadDispatcher::Instance().Post(tag, std::move(fn));
}

void TThread::RemoveQueuedEvents(const void* tag) {
    MainThreadDispatcher::Instance().RemoveTagged(tag);
}

} // namespace quorvex
