// The frame of one session: a private desktop and sound sink, one application program started on them (and
// ended by its pid), and the screen saved beside the test programs when the session fails.
#pragma once

#include "TDesktop.h"
#include "TSoundSink.h"
#include "TestMain.h"
#include "X11Programs.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace journey {

// A port of 127.0.0.1 on which nothing listens (bound for a moment, then released); 0 when none was had.
inline int FreeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
        port = ntohs(a.sin_port);
    }
    if (s >= 0) {
        ::close(s);
    }
    return port;
}

class TJourneySession : public ::testing::Test {
protected:
    // The program's level of a tone of the clips (the ffmpeg sine source's default amplitude) measures about
    // 2000; silence 0.
    static constexpr double kHeard = 300;
    static constexpr double kSilent = 50;

    void SetUp() override {
        // The programs run Qt's X11 platform: their leaks are not this test's (tests/support/TestMain.h).
        qvtest::SkipLeakCheck = true;
        if (!FDesktop.Ready()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
        if (!FSound.Ready()) {
            GTEST_SKIP() << "no PulseAudio server could be started";
        }
    }
    void TearDown() override {
        if (HasFailure() && FDesktop.Ready()) {
            const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
            const std::string shot =
                (qvtest::BuildBinDir() / ("journey-" + std::string(test->name()) + ".png")).string();
            FDesktop.SaveScreen(shot);
            std::fprintf(stderr, "the screen at the failure: %s\n", shot.c_str());
        }
    }

    // Starts program and waits for its main window, titled caption; "" when it did not appear.
    std::string Start(const std::string& program, const std::string& caption) {
        FProgram = std::make_unique<lvtest::TChild>(
            std::vector<std::string>{(qvtest::BuildBinDir() / program).string()});
        FWindow = FDesktop.WaitForWindow("^" + caption + "$", 20000);
        return FWindow;
    }

    // Types path into the open or save dialog on the screen and confirms it; the main window has the
    // focus again.
    void ChooseInDialog(const std::string& title, const std::string& path) {
        const std::string dialog = FDesktop.WaitForWindow("^" + title + "$", 10000);
        ASSERT_FALSE(dialog.empty()) << "no dialog titled " << title;
        FDesktop.Focus(dialog);
        FDesktop.Type(path);
        FDesktop.Key("Return");
        ASSERT_TRUE(WaitUntil([&] { return !FDesktop.HasWindow("^" + title + "$"); }, 10000))
            << "the dialog stayed";
        FDesktop.Focus(FWindow);
    }
    // Clicks into the line edit at (x, y) of the main window and types text there.
    void TypeInto(int x, int y, const std::string& text) {
        FDesktop.Click(FWindow, x, y);
        FDesktop.Type(text);
    }

    // Polls until the share of the main window's rectangle in colour (r, g, b) exceeds 0.9.
    bool WaitToShow(int x, int y, int width, int height, int r, int g, int b, int limit_ms) const {
        return WaitUntil([&] { return FDesktop.Grab(FWindow, x, y, width, height).Share(r, g, b) > 0.9; },
                         limit_ms);
    }
    bool WaitToHear(int limit_ms) const {
        return WaitUntil([&] { return FSound.Level() > kHeard; }, limit_ms);
    }

    qvtest::TempDir FDir;
    TDesktop FDesktop{FDir};
    TSoundSink FSound{FDir};
    std::unique_ptr<lvtest::TChild> FProgram;
    std::string FWindow;
};

} // namespace journey
