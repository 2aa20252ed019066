// The entry point of every test program.
//
// A watchdog: a test that runs longer than QV_TEST_WATCHDOG_S seconds (set by the build below ctest's own
// time limit) has every thread's stack written into its log by gdb in batch mode, then aborts, so a hang
// explains itself instead of being killed silently.
//
// Leak checking in sanitizer builds: the leak check runs once, at the end of main, while every library of the
// process is still loaded and no thread is being torn down. The check LeakSanitizer makes at process exit
// runs while libraries' destructors stop their own threads, and its stop-the-world tracer sometimes crashes
// on a thread that is exiting under it; that check is turned off once ours has run.
#include "TestMain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define QV_TEST_HAS_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TEST_HAS_LSAN 1
#endif
#endif

#ifdef QV_TEST_HAS_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace qvtest {

std::atomic<bool> SkipLeakCheck{false};

namespace {

std::atomic<bool> g_leak_check_done{false};

// Runs gdb against this process and waits for it (at most `limit`).
void dump_all_stacks(std::chrono::seconds limit) {
    const pid_t self = getpid();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("watchdog: fork");
        return;
    }
    if (child == 0) {
        const std::string pid = std::to_string(self);
        // gdb's output goes where the test's output goes (the ctest log).
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execlp("gdb", "gdb", "-nx", "-batch", "-p", pid.c_str(), "-ex", "set pagination off", "-ex",
               "info threads", "-ex", "thread apply all bt", nullptr);
        std::fprintf(stderr, "watchdog: cannot run gdb for the stack dump\n");
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            std::fprintf(stderr, "watchdog: gdb did not finish in time\n");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

class Watchdog {
public:
    explicit Watchdog(int seconds) {
        if (seconds <= 0)
            return;
        // Lets a debugger that is not this process's parent attach (Yama's ptrace restriction).
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        thread_ = std::thread([this, seconds] { watch(seconds); });
    }
    ~Watchdog() {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch(int seconds) {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; }))
            return;
        lock.unlock();
        const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "\nwatchdog: %s%s%s still running after %d s; stacks of every thread follow\n",
                     t ? t->test_suite_name() : "", t ? "." : "", t ? t->name() : "(no test)", seconds);
        std::fflush(stderr);
        dump_all_stacks(std::chrono::seconds(60));
        std::fprintf(stderr, "watchdog: aborting the hung test\n");
        std::fflush(stderr);
        g_leak_check_done = true; // a hung process is not leak-checked
        std::abort();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// QV_TEST_WATCHDOG_S overrides the limit the build gives (QV_TEST_WATCHDOG_DEFAULT_S); 0 turns it off.
int watchdog_seconds() {
    const char* text = std::getenv("QV_TEST_WATCHDOG_S");
    return text ? std::atoi(text) : QV_TEST_WATCHDOG_DEFAULT_S;
}

} // namespace
} // namespace qvtest

#ifdef QV_TEST_HAS_LSAN
namespace qvtest {
namespace {

// Leaks of system libraries that no test can free (a leak whose allocation passes through one of them is not
// reported):
//  - libvorbisenc keeps one block of its encoder set-up for more than two channels (every 5.1 Vorbis
//  encoding);
//  - GLib, GObject and GStreamer keep process-lifetime blocks (type system, thread pools, poll records);
//  - libdbus (Qt's X11 platform talks to the session bus) keeps process-lifetime allocations;
//  - FFmpeg's CD input leaks libcdio's message buffer when a file is not a disc image (probed on purpose);
//  - libdvdread leaks a few bytes when a path is no disc;
//  - FFmpeg's lavfi input device loses one frame of a graph with more than one output (a picture and a sound
//    source together), also in a program that only opens, reads and closes it.
//  - libx264 loses a small block when its encoder refuses to open (a picture of odd size, asked for).
constexpr const char* kSystemLeaks = "leak:libvorbisenc.so\n"
                                     "leak:libglib-2.0.so\n"
                                     "leak:libgobject-2.0.so\n"
                                     "leak:libgstreamer-1.0.so\n"
                                     "leak:libdbus-1.so\n"
                                     "leak:libcdio_cdda.so\n"
                                     "leak:libdvdread.so\n"
                                     "leak:libavdevice.so\n"
                                     "leak:libx264.so\n";

// The programs a test starts (the tool, built with the same sanitizers) read the same list from a file named
// in LSAN_OPTIONS, which they inherit. Removed at the end of main.
struct ChildSuppressions {
    std::string path;
    ChildSuppressions() {
        if (std::getenv("LSAN_OPTIONS"))
            return;
        char name[] = "/tmp/qvtest-lsan-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            return;
        const std::string text = kSystemLeaks;
        const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        path = name;
        if (written)
            setenv("LSAN_OPTIONS", ("suppressions=" + path).c_str(), 1);
    }
    ~ChildSuppressions() {
        if (!path.empty())
            unlink(path.c_str());
    }
};

} // namespace
} // namespace qvtest

extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return qvtest::kSystemLeaks;
}

extern "C" int __lsan_is_turned_off();
extern "C" int __lsan_is_turned_off() {
    return qvtest::g_leak_check_done || qvtest::SkipLeakCheck ? 1 : 0;
}
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
#ifdef QV_TEST_HAS_LSAN
    const qvtest::ChildSuppressions childSuppressions;
#endif
    int result;
    {
        qvtest::Watchdog watchdog(qvtest::watchdog_seconds());
        result = RUN_ALL_TESTS();
    }
#ifdef QV_TEST_HAS_LSAN
    if (!qvtest::SkipLeakCheck && __lsan_do_recoverable_leak_check() != 0) {
        std::fprintf(stderr, "test program: LeakSanitizer found leaks\n");
        result = 1;
    }
    qvtest::g_leak_check_done = true;
#endif
    return result;
}
