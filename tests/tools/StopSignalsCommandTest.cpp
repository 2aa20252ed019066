// Every long-running command can be stopped by a signal: headless play ends cleanly on Ctrl-C, SIGTERM and
// SIGHUP, and play, probe and convert stop while they wait for a named pipe that nobody writes to. A
// conversion and an encryption stopped by any of SIGINT, SIGTERM and SIGHUP leave no broken or partial file.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

std::string tool() {
    return (qvtest::BuildBinDir() / "quorvex").string();
}

// The tool as a child process whose standard error is collected; killed if a test leaves it running.
class Child {
public:
    explicit Child(const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(fds[1], STDERR_FILENO);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            std::vector<char*> argv;
            const std::string program = tool();
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(98);
        }
        ::close(fds[1]);
        FErr = fds[0];
    }
    ~Child() {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        if (FErr >= 0) {
            ::close(FErr);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return FPid; }

    // The exit code (128 + signal for a killed process), or -1 when it has not ended within the limit.
    int WaitForExit(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (FPid > 0) {
            Drain(20);
            int status = 0;
            if (::waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = -1;
                Drain(0);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= end) {
                return -1;
            }
        }
        return -1;
    }

    // Collects standard error until text appears (true) or the limit passes.
    bool WaitForText(const std::string& text, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (FErrText.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            Drain(20);
        }
        return FErrText.find(text) != std::string::npos;
    }

    const std::string& Err() const { return FErrText; }

private:
    void Drain(int timeoutMs) {
        pollfd p{FErr, POLLIN, 0};
        while (FErr >= 0 && ::poll(&p, 1, timeoutMs) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(FErr, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            FErrText.append(buffer, static_cast<std::size_t>(n));
            timeoutMs = 0;
        }
    }

    pid_t FPid = -1;
    int FErr = -1;
    std::string FErrText;
};

// True once process pid has a handler of its own for sig (its status lists the signal as caught): before
// that, the signal would end it the default way, which says nothing about the command's own stop. Waits at
// most limit.
bool WaitForHandler(pid_t pid, int sig, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigCgt:", 0) == 0 &&
                (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1) != 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class ToolsStopSignals : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        dir = new qvtest::TempDir;
        clip = dir->File("long.mkv");
        qvtest::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=96x64:r=10:d=30", "-f", "lavfi", "-i",
                        "sine=sample_rate=8000:d=30", "-c:v", "mpeg4", "-c:a", "pcm_s16le", clip});
        fifo = dir->File("silent.pipe");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }
    static void TearDownTestSuite() { delete dir; }
    static qvtest::TempDir* dir;
    static std::string clip;
    static std::string fifo;
};

qvtest::TempDir* ToolsStopSignals::dir = nullptr;
std::string ToolsStopSignals::clip;
std::string ToolsStopSignals::fifo;

TEST_F(ToolsStopSignals, EachCommandEndsOnTheFirstSignal) {
    const struct {
        std::vector<std::string> args;
        int signal;
        int exitCode;
        const char* message; // in the standard error of a command that ends by itself
        const char* ready;   // what the command prints once it runs, when it prints anything
    } cases[] = {
        {{"play", clip}, SIGINT, 130, "stopped", ""},
        {{"play", clip}, SIGTERM, 143, "stopped", ""},
        {{"play", clip}, SIGHUP, 129, "stopped", ""},
        {{"play", clip, "--paused", "--seconds", "60"}, SIGTERM, 143, "stopped", ""},
        {{"play", fifo, "--seconds", "2"}, SIGTERM, 143, "stopped", ""},
        {{"play", fifo, "--paused"}, SIGINT, 130, "stopped", ""},
        {{"probe", fifo}, SIGTERM, 143, "", ""},
        {{"convert", fifo, "-o", dir->File("out.mp4")}, SIGINT, 130, "stopped", "progress"},
    };
    for (const auto& c : cases) {
        const std::string label = c.args[0] + " " + c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : "") +
                                  " / signal " + std::to_string(c.signal);
        Child child(c.args);
        ASSERT_GT(child.Pid(), 0);
        // Long enough to be inside the play or the open; the signal must work at either point.
        if (*c.message) { // a command that reports its stop handles the signal itself
            EXPECT_TRUE(WaitForHandler(child.Pid(), c.signal, std::chrono::seconds(30))) << label;
        }
        EXPECT_TRUE(child.WaitForText(c.ready, std::chrono::seconds(15))) << label << ": " << child.Err();
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        ASSERT_EQ(child.WaitForExit(std::chrono::milliseconds(0)), -1)
            << label << " ended by itself: " << child.Err();
        ::kill(child.Pid(), c.signal);
        const int code = child.WaitForExit(std::chrono::seconds(15));
        EXPECT_EQ(code, c.exitCode) << label << ": " << child.Err();
        EXPECT_NE(child.Err().find(c.message), std::string::npos) << label << ": " << child.Err();
    }
}

// A conversion stopped by SIGINT, SIGTERM or SIGHUP finishes its output: the file stays playable. The
// realtime filter paces the conversion, so the signal comes while it writes.
TEST_F(ToolsStopSignals, ConvertStoppedByAnySignalLeavesAPlayableOutput) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string label = "signal " + std::to_string(signal);
        const std::string out = dir->File("stopped-" + std::to_string(signal) + ".mp4");
        Child child({"convert", clip, "-o", out, "--vf", "realtime"});
        ASSERT_GT(child.Pid(), 0);
        EXPECT_TRUE(WaitForHandler(child.Pid(), signal, std::chrono::seconds(30))) << label;
        EXPECT_TRUE(child.WaitForText("progress", std::chrono::seconds(15))) << label << ": " << child.Err();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_EQ(child.WaitForExit(std::chrono::milliseconds(0)), -1) << label << " ended: " << child.Err();
        ::kill(child.Pid(), signal);
        EXPECT_EQ(child.WaitForExit(std::chrono::seconds(30)), 128 + signal) << label << ": " << child.Err();
        EXPECT_NE(child.Err().find("stopped"), std::string::npos) << label << ": " << child.Err();
        const auto probe = qvtest::Ffprobe(out);
        ASSERT_FALSE(probe.is_null()) << label << ": the stopped output does not open";
        EXPECT_GT(std::stod(probe["format"].value("duration", "0")), 0.0) << label;
    }
}

// encrypt stopped by a signal removes its partial copy, keeps the file it was to replace and exits with
// 128 + the signal. The input is a named pipe fed piece by piece, so the signal comes in the middle.
TEST_F(ToolsStopSignals, EncryptStoppedByAnySignalLeavesNothingBehind) {
    qvtest::TempDir work;
    const std::string pipe = work.File("in.pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string out = work.File("out.enc");
    const std::string old = "the previous content\n";
    const std::string piece(1 << 16, 'x');
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string label = "signal " + std::to_string(signal);
        std::ofstream(out, std::ios::binary | std::ios::trunc) << old;
        // Held open for writing by the test, so the reader neither waits at its open nor sees an end.
        const int writer = ::open(pipe.c_str(), O_RDWR);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::write(writer, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        Child child({"encrypt", pipe, out, "--key", "0123456789abcdef"});
        ASSERT_GT(child.Pid(), 0);
        EXPECT_TRUE(WaitForHandler(child.Pid(), signal, std::chrono::seconds(30))) << label;
        // The first piece is written to the partial copy beside out.
        bool partial = false;
        for (int i = 0; i < 500 && !partial; ++i) {
            for (const auto& entry : std::filesystem::directory_iterator(work.Path())) {
                partial = partial || (entry.path().filename().string().rfind(".out.enc.partial-", 0) == 0 &&
                                      entry.file_size() == piece.size());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(partial) << label;
        ::kill(child.Pid(), signal);
        // The next piece wakes the read; the copy then sees the stop.
        ASSERT_EQ(::write(writer, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        EXPECT_EQ(child.WaitForExit(std::chrono::seconds(15)), 128 + signal) << label << ": " << child.Err();
        ::close(writer);
        std::ifstream kept(out, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), old) << label;
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(work.Path())) {
            if (entry.path().filename().string().find(".partial-") != std::string::npos) {
                left.push_back(entry.path().filename().string());
            }
        }
        EXPECT_EQ(left, std::vector<std::string>()) << label;
    }
}

} // namespace
