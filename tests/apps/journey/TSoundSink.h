// A private PulseAudio server whose only output is a null sink "qv": what the programs play there is
// measured from the sink's monitor. Started and ended (by its pid) by the test.
#pragma once

#include "TestSupport.h"
#include "X11Programs.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace journey {

class TSoundSink {
public:
    // Starts the server with its run-time folder inside dir and points this process's environment (which the
    // programs it starts inherit) at it, with SDL's sound output through it.
    explicit TSoundSink(const qvtest::TempDir& dir) {
        const std::string runtime = dir.File("pulse");
        std::filesystem::create_directories(runtime);
        const std::string socket = runtime + "/native";
        FServer = std::make_unique<lvtest::TChild>(std::vector<std::string>{
            "/usr/bin/env", "HOME=" + runtime, "XDG_RUNTIME_DIR=" + runtime, "pulseaudio", "--daemonize=no",
            "-n", "--use-pid-file=no", "--disable-shm=yes", "--exit-idle-time=-1", "--log-target=stderr",
            "--log-level=0", "--load=module-null-sink sink_name=qv",
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket});
        for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (std::filesystem::exists(socket)) {
            FReady = true;
            ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
            ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        }
    }
    ~TSoundSink() {
        ::unsetenv("PULSE_SERVER");
        ::unsetenv("SDL_AUDIODRIVER");
    }
    TSoundSink(const TSoundSink&) = delete;
    TSoundSink& operator=(const TSoundSink&) = delete;

    bool Ready() const { return FReady; }

    // The RMS level (0..32768) of one second of what the sink plays, or -1 when it could not be recorded.
    double Level() const {
        const auto r = qvtest::Run({"timeout", "10", "ffmpeg", "-v", "error", "-f", "pulse", "-i",
                                    "qv.monitor", "-t", "1", "-ac", "1", "-f", "s16le", "-"});
        const std::size_t samples = r.out.size() / 2;
        if (r.exitCode != 0 || samples == 0) {
            return -1;
        }
        double sum = 0;
        for (std::size_t i = 0; i < samples; ++i) {
            std::int16_t s = 0;
            std::memcpy(&s, r.out.data() + i * 2, 2);
            sum += static_cast<double>(s) * s;
        }
        return std::sqrt(sum / static_cast<double>(samples));
    }

private:
    std::unique_ptr<lvtest::TChild> FServer;
    bool FReady = false;
};

} // namespace journey
