#include "disc/DvdTableCheck.h"

#include "binding/EntryPoints.h"
#include "disc/dvd.h"
#include "platform/Exception.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace quorvex {

namespace {

constexpr const char* kCheckProgram = "qvdvdcheck";
// What the check prints once every table has been parsed and freed.
constexpr const char* kPassed = "ok\n";

// Owns a file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) noexcept : FFd(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const noexcept { return FFd; }
    void Reset() noexcept {
        if (FFd >= 0) {
            ::close(FFd);
            FFd = -1;
        }
    }

private:
    int FFd;
};

// posix_spawn's two descriptions, destroyed with their owner.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The check program beside the layer that was bound; empty when the layer's file cannot be found.
std::string checkProgram() {
    Dl_info info{};
    if (!hb_dvdnav_init || !dladdr(reinterpret_cast<void*>(hb_dvdnav_init), &info) || !info.dli_fname) {
        return {};
    }
    std::error_code ec;
    const std::filesystem::path layer = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::string() : (layer.parent_path() / kCheckProgram).string();
}

std::string errorText(int error) {
    char text[256] = {};
    return strerror_r(error, text, sizeof text);
}

// Empty when the check answered that it parsed every table; otherwise why the disc is refused.
std::string tableCheckFailure(const std::string& APath) noexcept {
    try {
        const std::string program = checkProgram();
        if (program.empty()) {
            return "the program that checks the disc's navigation tables cannot be located (the DVD layer "
                   "is not loaded from a file)";
        }
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return "the check of the disc's navigation tables cannot be started: " + errorText(errno);
        }
        FileDescriptor readEnd(ends[0]);
        FileDescriptor writeEnd(ends[1]);

        // A child of a process with threads (the player, a Qt application) may only make async-signal-safe
        // calls until it runs a new program: another thread may have held the allocator's or libdvdread's
        // locks at the fork. So the check runs as a program of its own, started by posix_spawn (which
        // execs at once), never as a forked copy of this process that parses the tables itself.
        // The child: no input, its answer on a pipe, its messages (libdvdread's, a sanitizer's, the C
        // library's abort text) discarded, none of this process's descriptors, default signal handling,
        // and a process group of its own so a terminal's Ctrl-C goes to this process, which decides.
        SpawnSetup setup;
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.Get(), STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&setup.attributes, &none);
        posix_spawnattr_setsigdefault(&setup.attributes, &all);
        posix_spawnattr_setpgroup(&setup.attributes, 0);
        posix_spawnattr_setflags(&setup.attributes,
                                 POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        std::string programArg = program;
        std::string pathArg = APath;
        char* argv[] = {programArg.data(), pathArg.data(), nullptr};
        pid_t pid = 0;
        const int spawnError =
            posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv, environ);
        writeEnd.Reset(); // the end of the pipe is then the end of the child
        if (spawnError != 0) {
            return "the program that checks the disc's navigation tables, '" + program +
                   "', cannot be started: " + errorText(spawnError) + "; reinstall Quorvex";
        }

        // The answer, until the child's end or the time limit. A signal handled by this process only
        // interrupts the wait.
        std::string answer;
        bool timedOut = false;
        bool ended = false; // the child closed its output: it has ended or is ending
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TableCheckLimitMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                timedOut = true;
                break;
            }
            pollfd ready{readEnd.Get(), POLLIN, 0};
            const int polled = ::poll(&ready, 1, static_cast<int>(left));
            if (polled < 0 && errno != EINTR) {
                break; // cannot wait for it any more
            }
            if (polled <= 0) {
                continue;
            }
            char chunk[64];
            const ssize_t got = ::read(readEnd.Get(), chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                ended = got == 0;
                break;
            }
            if (answer.size() < 64) {
                answer.append(chunk, static_cast<std::size_t>(got));
            }
        }
        if (!ended) {
            ::kill(pid, SIGKILL); // our own child, by its id: waiting for it must not hang
        }
        int status = 0;
        pid_t waited = -1;
        do {
            waited = ::waitpid(pid, &status, 0);
        } while (waited < 0 && errno == EINTR);
        // (A host that reaps every child itself, or ignores SIGCHLD, leaves no status: the answer decides.)

        if (answer == kPassed) {
            return {};
        }
        const std::string damaged = "the disc's navigation tables are damaged: reading them ";
        if (timedOut) {
            return damaged + "did not end within " + std::to_string(TableCheckLimitMs / 1000) + " s";
        }
        if (waited == pid && WIFSIGNALED(status)) {
            const int signalNumber = WTERMSIG(status);
            const char* name = sigdescr_np(signalNumber);
            return damaged + "ended a separate process with signal " + std::to_string(signalNumber) +
                   (name ? std::string(", ") + name : std::string());
        }
        if (waited == pid && WIFEXITED(status)) {
            return damaged + "failed with exit code " + std::to_string(WEXITSTATUS(status));
        }
        return damaged + "ended a separate process before it answered";
    } catch (...) {
        return "the check of the disc's navigation tables cannot be run: out of memory";
    }
}

} // namespace

void CheckDvdTables(const std::string& APath) {
    const std::string failure = tableCheckFailure(APath);
    if (!failure.empty()) {
        av_log(nullptr, AV_LOG_ERROR, "dvd: %s\n", failure.c_str());
        throw Exception("Can not open DVD");
    }
}

} // namespace quorvex
