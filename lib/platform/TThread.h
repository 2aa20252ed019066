#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/Events.h"
#include "platform/TObject.h"

namespace quorvex {

// A worker thread. Derive, override Execute, construct, then call Start(): the thread never runs
// before Start(), because a thread started from the base constructor could reach Execute before
// the derived object exists.
//
// Life cycle:
//  - Execute runs on the new thread. It should poll Terminated() and return when it is set. An
//    exception escaping Execute is kept and available from FatalException() after WaitFor.
//  - After Execute returns, OnTerminate (if set) runs on the main thread via Synchronize; WaitFor
//    returns only after it ran.
//  - Without FreeOnTerminate the creator owns the object. Its destructor calls Terminate() and
//    waits; a derived class whose Execute uses the derived object's members must do
//    Terminate(); WaitFor(); in its own destructor, since those members die first.
//  - With FreeOnTerminate set before Start(), the object deletes itself on its own thread once
//    Execute and OnTerminate are done; nobody may touch it after Start() returns, WaitFor throws.
// Start, WaitFor and the setters are for the creating thread; Terminate and Terminated may be
// called from any thread.
class TThread : public TObject {
public:
    TThread() = default;
    ~TThread() override;

    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Launches the thread; ThreadID() is valid when it returns. Throws Exception when called twice
    // or when the system cannot create a thread. Claims the main-thread role for the caller if no
    // thread has it yet.
    void Start();
    // Asks Execute to finish; it does not interrupt anything.
    void Terminate() { terminated_.store(true); }
    bool Terminated() const { return terminated_.load(); }
    // Blocks until the thread finished (Execute and OnTerminate done) and joins it. On the main
    // thread it keeps running Synchronize/Queue calls while waiting. Returns at once when the
    // thread was never started or was already waited for. Rethrows the first exception thrown by a
    // queued call it ran meanwhile (after the join).
    void WaitFor();

    bool Started() const { return started_; }
    // True once Execute and OnTerminate are done.
    bool Finished() const { return finished_.load(); }
    // The operating-system id of the thread; 0 before Start().
    std::uint32_t ThreadID() const { return threadId_.load(); }

    bool FreeOnTerminate() const { return freeOnTerminate_.load(); }
    void SetFreeOnTerminate(bool value) { freeOnTerminate_.store(value); }

    // The exception that escaped Execute (or OnTerminate), or null. Valid after WaitFor.
    std::exception_ptr FatalException() const { return fatal_; }

    // Run after Execute on the main thread, with this thread as sender. Set it before Start().
    TNotifyEvent OnTerminate;

    // Runs fn on the main thread and waits for it; runs it directly on the main thread. Rethrows
    // in the caller what fn threw. Any thread.
    static void Synchronize(std::function<void()> fn);
    // Runs fn later on the main thread (from CheckSynchronize, also when called on the main
    // thread) without waiting. Any thread.
    static void Queue(std::function<void()> fn);
    // As Queue; the call carries tag so RemoveQueuedEvents(tag) can drop it before it runs.
    static void Queue(const void* tag, std::function<void()> fn);
    // Drops every queued call with this tag that has not started yet. A component calls this
    // with its own address in its destructor (on the main thread, so none is running).
    static void RemoveQueuedEvents(const void* tag);

protected:
    virtual void Execute() = 0;

private:
    void Run();
    void Join();

    bool started_ = false; // creating thread only
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> freeOnTerminate_{false};
    std::atomic<std::uint32_t> threadId_{0};

    // Written by the worker before finished_ is set; read by others after joining.
    std::exception_ptr fatal_;

    // startMutex_ guards the assignment of thread_ in Start() against the worker detaching it
    // when it frees itself. Afterwards thread_ belongs to the creating thread.
    std::mutex startMutex_;
    std::thread thread_;
};

} // namespace quorvex
