// A private desktop for driving the real application programs as a person would: an Xvfb of the test's own,
// the keyboard and mouse through xdotool, and what the screen shows through ffmpeg's x11grab. Every wait is
// a bounded poll.
#pragma once

#include "QtTestSupport.h"
#include "TPicture.h"
#include "TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace journey {

// Polls done every 50 ms until it holds or limit_ms have passed; the last answer.
inline bool WaitUntil(const std::function<bool()>& done, int limit_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

struct TGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class TDesktop {
public:
    // Starts the X server and points this process's environment (which the programs it starts inherit) at
    // it, with settings and run-time folders inside dir.
    explicit TDesktop(const qvtest::TempDir& dir) {
        if (FServer.Display().empty()) {
            return;
        }
        ::setenv("DISPLAY", FServer.Display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
        const std::string runtime = dir.File("runtime");
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // Qt's X11 platform under the address sanitizer: the leak check is left out
        // (tests/support/TestMain.h).
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    }

    bool Ready() const { return !FServer.Display().empty(); }
    const std::string& Display() const { return FServer.Display(); }

    // xdotool with args; its standard output.
    std::string Xdo(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"timeout", "10", "xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return qvtest::Run(argv).out;
    }

    // The first top-level mapped window whose name matches the regular expression, or "" after limit_ms.
    std::string WaitForWindow(const std::string& nameRegex, int limit_ms) const {
        std::string id;
        WaitUntil(
            [&] {
                std::istringstream ids(
                    Xdo({"search", "--maxdepth", "1", "--onlyvisible", "--name", nameRegex}));
                return static_cast<bool>(ids >> id);
            },
            limit_ms);
        return id;
    }
    // True when a top-level mapped window's name matches.
    bool HasWindow(const std::string& nameRegex) const {
        return !Xdo({"search", "--maxdepth", "1", "--onlyvisible", "--name", nameRegex}).empty();
    }
    std::string Name(const std::string& window) const {
        std::string name = Xdo({"getwindowname", window});
        if (!name.empty() && name.back() == '\n') {
            name.pop_back();
        }
        return name;
    }
    TGeometry Geometry(const std::string& window) const {
        TGeometry g;
        std::istringstream lines(Xdo({"getwindowgeometry", "--shell", window}));
        for (std::string line; std::getline(lines, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) {
                continue;
            }
            const std::string key = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X") {
                g.x = value;
            } else if (key == "Y") {
                g.y = value;
            } else if (key == "WIDTH") {
                g.width = value;
            } else if (key == "HEIGHT") {
                g.height = value;
            }
        }
        return g;
    }

    // Gives window the keyboard focus, as a window manager does when a person clicks it (this desktop has
    // none: a closing dialog leaves the focus nowhere).
    void Focus(const std::string& window) const { Xdo({"windowfocus", "--sync", window}); }
    // Presses the keys named in keys (separated by blanks) one after the other, as fast as a key repeats.
    void Key(const std::string& keys) const {
        std::vector<std::string> args{"key", "--clearmodifiers", "--delay", "30"};
        std::istringstream names(keys);
        for (std::string name; names >> name;) {
            args.push_back(name);
        }
        Xdo(args);
    }
    void Type(const std::string& text) const { Xdo({"type", "--delay", "8", text}); }
    // A left click at (x, y) inside window.
    void Click(const std::string& window, int x, int y) const {
        Xdo({"mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y)});
        Xdo({"click", "1"});
    }

    // The screen's pixels in the rectangle at (x, y), of width x height.
    TPicture Grab(int x, int y, int width, int height) const {
        const auto r = qvtest::Run({"timeout", "10", "ffmpeg", "-v", "error", "-f", "x11grab", "-video_size",
                                    std::to_string(width) + "x" + std::to_string(height), "-i",
                                    Display() + "+" + std::to_string(x) + "," + std::to_string(y),
                                    "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        TPicture p;
        if (r.exitCode == 0 && r.out.size() == static_cast<std::size_t>(width) * height * 3) {
            p.width = width;
            p.height = height;
            p.rgb = r.out;
        }
        return p;
    }
    // The pixels of a rectangle given inside window.
    TPicture Grab(const std::string& window, int x, int y, int width, int height) const {
        const TGeometry g = Geometry(window);
        return Grab(g.x + x, g.y + y, width, height);
    }
    // Saves the whole screen as a PNG, for the failure message of a session.
    void SaveScreen(const std::string& png) const {
        qvtest::Run({"timeout", "10", "ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-video_size",
                     "1280x1024", "-i", Display(), "-frames:v", "1", png});
    }

private:
    qttest::XvfbServer FServer;
};

} // namespace journey
