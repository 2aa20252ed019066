#pragma once

#include <cstdint>
#include <functional>
#include <thread>

namespace quorvex {

// The main thread is the one that called SetMainThread(), or failing that the first thread that
// used any of the functions below (or TThread / TTimer). Applications call SetMainThread() early
// from the thread that runs their event loop.

// Makes the calling thread the main thread.
void SetMainThread();
bool IsMainThread();
// The operating-system id of the calling thread (gettid()).
std::uint32_t CurrentThreadId();

// Runs, on the main thread, every call posted with TThread::Synchronize/Queue before this call
// started and every TTimer that is due. When nothing is pending, waits up to timeout_ms for posted
// work or the next due timer first (0 = do not wait). Returns true if it ran anything.
// On any other thread it does nothing and returns false.
// An exception thrown by a queued call propagates out of here; calls queued after it stay pending.
// (Exceptions thrown by synchronized calls go back to the thread that posted them.)
bool CheckSynchronize(int timeout_ms = 0);

// Milliseconds until the next enabled timer is due (0 when one is overdue), or -1 when no timer
// is active. Lets an event loop choose how long it may sleep. Main thread only.
int NextTimerTimeout();

// Installs a hook called whenever work is posted for the main thread or a timer is (re)started,
// so an event loop that is not sitting in CheckSynchronize can schedule a call to it. The hook may
// be called from any thread and must not block; an empty function removes it.
void SetWakeMainThread(std::function<void()> wake);

// Joins t. On the main thread it keeps running posted Synchronize/Queue calls while it waits, so a
// thread blocked in Synchronize cannot deadlock the wait. Returns at once if t is not joinable.
void WaitForThread(std::thread& t);

} // namespace quorvex
