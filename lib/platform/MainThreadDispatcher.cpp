/*
 * Keeps one queue of calls for the main thread, ordered by a sequence number, and a map of the
 * main thread's timers. Any thread enqueues through Post or PostAndWait, which signal the
 * condition variable and the wake hook. The main thread drains the queue in CheckSynchronize or
 * DrainUntil. A PostAndWait caller blocks on its own Completion, which RunPosted fills in after
 * running the call. wakeCount_ lets Wake() end a wait even when nothing is queued.
 */
#include "platform/MainThreadDispatcher.h"

#include <algorithm>
#include <vector>

namespace quorvex {

MainThreadDispatcher& MainThreadDispatcher::Instance() {
    static MainThreadDispatcher* instance = new MainThreadDispatcher();
    return *instance;
}

void MainThreadDispatcher::SetMainThread() {
    mainThread_.store(std::this_thread::get_id());
}

bool MainThreadDispatcher::IsMainThread() {
    const std::thread::id self = std::this_thread::get_id();
    // When no main thread is set, the first caller claims the role; on failure expected receives
    // the current owner.
    std::thread::id expected{};
    if (mainThread_.compare_exchange_strong(expected, self))
        return true;
    return expected == self;
}

void MainThreadDispatcher::Post(const void* tag, std::function<void()> fn) {
    Call call;
    call.tag = tag;
    call.fn = std::move(fn);
    Enqueue(std::move(call));
}

void MainThreadDispatcher::PostAndWait(std::function<void()> fn) {
    Call call;
    call.fn = std::move(fn);
    auto completion = std::make_shared<Completion>();
    call.completion = completion;
    Enqueue(std::move(call));
    std::exception_ptr error;
    {
        std::unique_lock lock(completion->mutex);
        completion->cv.wait(lock, [&] { return completion->done; });
        error = std::move(completion->error);
    }
    if (error)
        std::rethrow_exception(error);
}

void MainThreadDispatcher::RemoveTagged(const void* tag) {
    if (!tag)
        return;
    std::deque<Call> removed; // destroyed outside the lock: captured state may be heavy
    {
        std::lock_guard lock(mutex_);
        // stable_partition keeps the surviving calls in their order and moves the tagged ones to
        // the tail.
        auto keep = std::stable_partition(calls_.begin(), calls_.end(),
                                          [tag](const Call& c) { return c.tag != tag; });
        std::move(keep, calls_.end(), std::back_inserter(removed));
        calls_.erase(keep, calls_.end());
    }
}

void MainThreadDispatcher::Enqueue(Call call) {
    {
        std::lock_guard lock(mutex_);
        // seq is assigned under the same lock as the push, so queue order and seq order agree,
        // which RunPosted relies on when it stops at limit.
        call.seq = nextSeq_++;
        calls_.push_back(std::move(call));
    }
    cv_.notify_all();
    CallWakeHook();
}

void MainThreadDispatcher::Wake() {
    {
        std::lock_guard lock(mutex_);
        ++wakeCount_;
    }
    cv_.notify_all();
}

bool MainThreadDispatcher::CheckSynchronize(int timeoutMs) {
    if (!IsMainThread())
        return false;
    if (timeoutMs > 0) {
        // The wait ends no later than the earliest timer: with one due in 5 ms and timeoutMs 100,
        // it sleeps about 5 ms.
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (const auto& entry : timers_)
            deadline = std::min(deadline, entry.second.due);
        std::unique_lock lock(mutex_);
        // Any Wake() after this snapshot changes wakeCount_ and ends the wait, even with no call
        // queued.
        const std::uint64_t wakes = wakeCount_;
        cv_.wait_until(lock, deadline, [&] { return !calls_.empty() || wakeCount_ != wakes; });
    }
    bool ran = RunPosted();
    ran = RunTimers() || ran;
    return ran;
}

bool MainThreadDispatcher::RunPosted() {
    std::uint64_t limit = 0;
    {
        std::lock_guard lock(mutex_);
        // limit freezes the queue at entry: calls posted meanwhile, even by the running calls, get
        // seq >= limit and wait for the next round.
        limit = nextSeq_;
    }
    bool ran = false;
    for (;;) {
        Call call;
        {
            std::lock_guard lock(mutex_);
            if (calls_.empty() || calls_.front().seq >= limit)
                break;
            // The lock is released before the call runs, so the call may post more work.
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        ran = true;
        if (call.completion) {
            std::exception_ptr error;
            // A PostAndWait call's exception goes to its waiting thread; a plain call's exception
            // leaves RunPosted and later calls stay queued.
            try {
                call.fn();
            } catch (...) {
                error = std::current_exception();
            }
            Completion& completion = *call.completion;
            {
                std::lock_guard lock(completion.mutex);
                completion.error = std::move(error);
                completion.done = true;
            }
            completion.cv.notify_all();
        } else {
            call.fn();
        }
    }
    return ran;
}

std::exception_ptr MainThreadDispatcher::DrainUntil(const std::function<bool()>& done) {
    std::exception_ptr first;
    for (;;) {
        std::uint64_t wakes = 0;
        {
            std::lock_guard lock(mutex_);
            // wakes is read before done() is checked, so a Wake() landing between the check and
            // the wait still ends the wait.
            wakes = wakeCount_;
        }
        if (done())
            return first;
        try {
            RunPosted();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !calls_.empty() || wakeCount_ != wakes; });
    }
}

std::uint64_t MainThreadDispatcher::AddTimer(int intervalMs, std::function<void()> onDue) {
    const std::uint64_t id = nextTimerId_++;
    Timer& timer = timers_[id];
    timer.interval = std::chrono::milliseconds(intervalMs);
    timer.due = Clock::now() + timer.interval;
    timer.onDue = std::move(onDue);
    CallWakeHook();
    return id;
}

void MainThreadDispatcher::RemoveTimer(std::uint64_t id) {
    timers_.erase(id);
}

int MainThreadDispatcher::NextTimerTimeout() {
    if (timers_.empty())
        return -1;
    Clock::time_point earliest = Clock::time_point::max();
    for (const auto& entry : timers_)
        earliest = std::min(earliest, entry.second.due);
    // ceil rounds up, so a timer 0.3 ms away reports 1, not 0; an overdue timer's negative count
    // is clamped to 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT32_MAX));
}

bool MainThreadDispatcher::RunTimers() {
    const Clock::time_point now = Clock::now();
    std::vector<std::uint64_t> due;
    // Due ids are collected first because a handler may erase entries while the map is being
    // walked.
    for (const auto& entry : timers_) {
        if (entry.second.due <= now)
            due.push_back(entry.first);
    }
    bool ran = false;
    for (const std::uint64_t id : due) {
        // An earlier handler may have removed or restarted this timer.
        auto it = timers_.find(id);
        if (it == timers_.end() || it->second.due > now)
            continue;
        // The next due time counts from now, so a late timer fires once rather than catching up.
        it->second.due = now + it->second.interval;
        const std::function<void()> onDue = it->second.onDue; // the entry may go away while it runs
        ran = true;
        onDue();
    }
    return ran;
}

void MainThreadDispatcher::SetWakeHook(std::function<void()> wake) {
    // The hook is held as a shared pointer so CallWakeHook can copy it under the lock and call it
    // outside.
    auto hook = wake ? std::make_shared<const std::function<void()>>(std::move(wake)) : nullptr;
    std::lock_guard lock(mutex_);
    wakeHook_ = std::move(hook);
}

void MainThreadDispatcher::CallWakeHook() {
    std::shared_ptr<const std::function<void()>> hook;
    {
        std::lock_guard lock(mutex_);
        hook = wakeHook_;
    }
    if (hook)
        (*hook)();
}

} // namespace quorvex
