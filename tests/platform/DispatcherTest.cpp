/*
 * Tests the main-thread dispatcher: Synchronize and Queue calls posted to the main thread,
 * CheckSynchronize, which runs them and fires due timers, TThread start, wait, terminate and
 * self-deletion, and TTimer scheduling. CheckSynchronize(n) waits up to n milliseconds for work
 * and returns whether it ran any. Work posted from other threads runs only when the main thread
 * pumps, so the tests either call CheckSynchronize or use PumpUntil, and WaitFor and WaitForThread
 * also pump while they wait.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Exception.h"
#include "platform/MainThread.h"
#include "platform/TThread.h"
#include "platform/TTimer.h"

using namespace quorvex;
using namespace std::chrono_literals;

namespace {

// Each test runs in its own process (see qv_add_test); the test thread claims the main role.
class PlatformDispatcher : public ::testing::Test {
protected:
    // Every test makes its own thread the main one; CheckSynchronize does nothing on other
    // threads.
    void SetUp() override { SetMainThread(); }
};

// Runs a callable as Execute.
class TLambdaThread : public TThread {
public:
    explicit TLambdaThread(std::function<void(TLambdaThread&)> body) : body_(std::move(body)) {}
    // Destroying a running thread asks it to stop and then joins it, unless the thread frees
    // itself.
    ~TLambdaThread() override {
        Terminate();
        if (!FreeOnTerminate())
            WaitFor();
    }

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(TLambdaThread&)> body_;
};

// Pumps the main-thread queue until pred holds or a generous deadline passes.
template <class Pred> bool PumpUntil(Pred pred) {
    // CheckSynchronize(10) below returns within about 10 ms even when idle, so pred is checked
    // again often.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        CheckSynchronize(10);
    }
    return true;
}

} // namespace

TEST_F(PlatformDispatcher, SynchronizeRunsOnTheMainThreadAndRethrows) {
    const std::uint32_t mainId = CurrentThreadId();
    // CurrentThreadId is the kernel thread id, as gettid reports it.
    EXPECT_EQ(mainId, static_cast<std::uint32_t>(::gettid()));
    std::uint32_t ranOn = 0;
    std::string caught;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        EXPECT_FALSE(IsMainThread());
        EXPECT_FALSE(CheckSynchronize(0)); // not the main thread: does nothing
        // Blocks the worker until the main thread, pumping in PumpUntil, has run the call.
        TThread::Synchronize([&] { ranOn = CurrentThreadId(); });
        try {
            // An exception thrown by the call on the main thread is rethrown in the worker that
            // posted it.
            TThread::Synchronize([] { throw std::runtime_error("from main"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, mainId);
    EXPECT_EQ(caught, "from main");
}

TEST_F(PlatformDispatcher, SynchronizeOnTheMainThreadRunsDirectly) {
    bool ran = false;
    TThread::Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
    // Nothing was queued, so there is nothing left to run.
    EXPECT_FALSE(CheckSynchronize(0));
}

TEST_F(PlatformDispatcher, QueueRunsLaterInOrderAndTaggedCallsCanBeDropped) {
    std::vector<int> order;
    int tagA = 0;
    int tagB = 0;
    TThread::Queue([&] { order.push_back(1); });
    TThread::Queue(&tagA, [&] { order.push_back(2); });
    TThread::Queue(&tagB, [&] { order.push_back(3); });
    TThread::Queue(&tagA, [&] { order.push_back(4); });
    EXPECT_TRUE(order.empty());
    // Drops both calls tagged tagA, 2 and 4, while 1 and 3 keep their order.
    TThread::RemoveQueuedEvents(&tagA);
    EXPECT_TRUE(CheckSynchronize(0));
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
    EXPECT_FALSE(CheckSynchronize(0));
}

TEST_F(PlatformDispatcher, CallQueuedWhileRunningWaitsForTheNextRound) {
    int runs = 0;
    std::function<void()> requeue = [&] {
        ++runs;
        // Queues itself again while running; that copy waits for the next CheckSynchronize, so
        // each round runs it once.
        TThread::Queue(requeue);
    };
    TThread::Queue(requeue);
    CheckSynchronize(0);
    EXPECT_EQ(runs, 1);
    CheckSynchronize(0);
    EXPECT_EQ(runs, 2);
    int tag = 0;
    TThread::RemoveQueuedEvents(&tag); // untagged calls are not affected by other tags
    // The requeued call is still pending, so this round runs something.
    EXPECT_TRUE(CheckSynchronize(0));
}

TEST_F(PlatformDispatcher, ACallCanDropLaterCallsOfTheSameRound) {
    int tag = 0;
    bool laterRan = false;
    // The first call of the round removes the tagged call queued after it, and that call never
    // runs.
    TThread::Queue([&] { TThread::RemoveQueuedEvents(&tag); });
    TThread::Queue(&tag, [&] { laterRan = true; });
    CheckSynchronize(0);
    EXPECT_FALSE(laterRan);
}

TEST_F(PlatformDispatcher, QueuedExceptionLeavesLaterCallsPending) {
    bool secondRan = false;
    TThread::Queue([] { throw std::runtime_error("bad"); });
    TThread::Queue([&] { secondRan = true; });
    // The throw ends the round and leaves the second call queued for the next round.
    EXPECT_THROW(CheckSynchronize(0), std::runtime_error);
    EXPECT_FALSE(secondRan);
    EXPECT_TRUE(CheckSynchronize(0));
    EXPECT_TRUE(secondRan);
}

TEST_F(PlatformDispatcher, WaitingCheckSynchronizeWakesForPostedWorkAndCallsTheHook) {
    std::atomic<int> wakes{0};
    // The hook runs once for the single call posted while it is set.
    SetWakeMainThread([&] { ++wakes; });
    std::atomic<bool> ran{false};
    std::thread poster([&] {
        std::this_thread::sleep_for(50ms);
        TThread::Queue([&] { ran = true; });
    });
    const auto start = std::chrono::steady_clock::now();
    // Waits up to 5 s, but returns as soon as the call posted after 50 ms has run.
    EXPECT_TRUE(CheckSynchronize(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_TRUE(ran);
    poster.join(); // the hook runs on the posting thread, possibly after the call itself
    EXPECT_EQ(wakes.load(), 1);
    SetWakeMainThread(nullptr);
    // With the hook cleared, posting wakes nothing; the call is then drained so the idle check
    // starts empty.
    TThread::Queue([] {});
    EXPECT_EQ(wakes.load(), 1);
    CheckSynchronize(0);

    const auto idleStart = std::chrono::steady_clock::now();
    // With no work, the wait lasts about the full 30 ms, and 25 ms leaves room for clock
    // granularity.
    EXPECT_FALSE(CheckSynchronize(30));
    EXPECT_GE(std::chrono::steady_clock::now() - idleStart, 25ms);
}

TEST_F(PlatformDispatcher, WaitForKeepsSynchronizeWorkingAndRunsOnTerminateOnMain) {
    std::uint32_t workerId = 0;
    std::uint32_t syncRanOn = 0;
    std::uint32_t terminateRanOn = 0;
    TObject* sender = nullptr;
    TLambdaThread thread([&](TLambdaThread&) {
        workerId = CurrentThreadId();
        TThread::Synchronize([&] { syncRanOn = CurrentThreadId(); });
    });
    thread.OnTerminate = [&](TObject* s) {
        sender = s;
        terminateRanOn = CurrentThreadId();
    };
    thread.Start();
    // ThreadID is set once Start returns, and it matches the id seen inside Execute.
    EXPECT_NE(thread.ThreadID(), 0u);
    thread.WaitFor(); // would deadlock if WaitFor did not run the Synchronize call
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(thread.ThreadID(), workerId);
    EXPECT_NE(workerId, CurrentThreadId());
    EXPECT_EQ(syncRanOn, CurrentThreadId());
    EXPECT_EQ(terminateRanOn, CurrentThreadId());
    EXPECT_EQ(sender, &thread);
    thread.WaitFor(); // second wait returns at once
}

TEST_F(PlatformDispatcher, TerminateStopsAPollingThreadAndFatalExceptionIsKept) {
    TLambdaThread polling([](TLambdaThread& self) {
        while (!self.Terminated())
            std::this_thread::sleep_for(1ms);
    });
    polling.Start();
    // Terminate only sets a flag; the body sees it through Terminated() and returns.
    polling.Terminate();
    polling.WaitFor();
    EXPECT_EQ(polling.FatalException(), nullptr);

    TLambdaThread failing([](TLambdaThread&) { throw Exception("worker failed"); });
    failing.Start();
    failing.WaitFor();
    ASSERT_NE(failing.FatalException(), nullptr);
    // An exception thrown by Execute is kept for the caller rather than escaping the thread.
    EXPECT_THROW(std::rethrow_exception(failing.FatalException()), Exception);
    // A finished thread cannot be started again.
    EXPECT_THROW(failing.Start(), Exception);
}

TEST_F(PlatformDispatcher, FreeOnTerminateThreadDeletesItself) {
    // Static, so the local class can reach it without a capture.
    static std::atomic<int> destroyed{0};
    class TSelfFreeing : public TThread {
    public:
        ~TSelfFreeing() override { ++destroyed; }

    protected:
        void Execute() override {
            Synchronize([] {});
        }
    };
    bool terminated = false;
    auto* thread = new TSelfFreeing();
    thread->SetFreeOnTerminate(true);
    thread->OnTerminate = [&](TObject*) { terminated = true; };
    thread->Start();
    // Pumping lets the Synchronize call and the OnTerminate handler run on this thread; the thread
    // then deletes itself.
    EXPECT_TRUE(PumpUntil([&] { return destroyed.load() == 1; }));
    EXPECT_TRUE(terminated);
}

TEST_F(PlatformDispatcher, WaitForThreadDrainsWhileJoiningAStdThread) {
    bool ran = false;
    std::thread worker([&] { TThread::Synchronize([&] { ran = true; }); });
    // Joins while pumping, so the worker's Synchronize call can finish instead of deadlocking.
    WaitForThread(worker);
    EXPECT_FALSE(worker.joinable());
    EXPECT_TRUE(ran);
    WaitForThread(worker); // not joinable: returns
}

TEST_F(PlatformDispatcher, TimerFiresOnMainFromCheckSynchronize) {
    TTimer timer(nullptr);
    // A new timer is enabled, with a default interval of 1000 ms.
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000);
    int fired = 0;
    TObject* sender = nullptr;
    timer.OnTimer = [&](TObject* s) {
        ++fired;
        sender = s;
    };
    timer.SetInterval(20);
    EXPECT_FALSE(CheckSynchronize(0)); // not due yet
    // The timer fires at least twice, each time from CheckSynchronize on this thread, with the
    // timer itself as sender.
    EXPECT_TRUE(PumpUntil([&] { return fired >= 2; }));
    EXPECT_EQ(sender, &timer);

    timer.SetEnabled(false);
    // With no enabled timer there is no deadline, which is reported as -1.
    EXPECT_EQ(NextTimerTimeout(), -1);
    const int before = fired;
    CheckSynchronize(60);
    EXPECT_EQ(fired, before);
}

TEST_F(PlatformDispatcher, ChangingTheIntervalRestartsThePeriod) {
    TTimer timer(nullptr);
    int fired = 0;
    timer.OnTimer = [&](TObject*) { ++fired; };
    timer.SetInterval(40);
    std::this_thread::sleep_for(30ms);
    timer.SetInterval(40); // restart: must not fire 10 ms from now
    std::this_thread::sleep_for(20ms);
    // 20 ms after the restart, half of the 40 ms period, nothing is due yet.
    CheckSynchronize(0);
    EXPECT_EQ(fired, 0);
    EXPECT_GT(NextTimerTimeout(), 0);
    EXPECT_TRUE(PumpUntil([&] { return fired == 1; }));
}

TEST_F(PlatformDispatcher, TimerDestroyedByAnEarlierHandlerInTheSameRoundDoesNotFire) {
    TTimer killer(nullptr); // registered first, so it runs first when both are due
    auto* victim = new TTimer(nullptr);
    bool victimFired = false;
    victim->OnTimer = [&](TObject*) { victimFired = true; };
    killer.OnTimer = [&](TObject*) {
        delete victim;
        victim = nullptr;
        killer.SetEnabled(false);
    };
    killer.SetInterval(10);
    victim->SetInterval(10);
    // Both timers are due after 30 ms, so both would fire in the same round.
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(CheckSynchronize(0));
    EXPECT_EQ(victim, nullptr);
    // The deleted timer is skipped in that round, so its handler is not called.
    EXPECT_FALSE(victimFired);
}

TEST_F(PlatformDispatcher, OwnerDestroysItsTimer) {
    bool fired = false;
    {
        TComponent owner(nullptr);
        auto* timer = new TTimer(&owner);
        timer->SetInterval(5);
        timer->OnTimer = [&](TObject*) { fired = true; };
    }
    std::this_thread::sleep_for(15ms);
    CheckSynchronize(0);
    EXPECT_FALSE(fired);
}
