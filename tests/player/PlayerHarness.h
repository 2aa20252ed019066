// A headless player under test: pumps the main-thread dispatcher and records what the events report.
#pragma once

#include "PlayerTestSupport.h"

#include "binding/EntryPoints.h"
#include "binding/TThreadMap.h"
#include "player/IAVView.h"
#include "player/TAVPlayer.h"
#include "platform/MainThread.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <dirent.h>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quorvex {

// Runs marshalled calls and timers until pred holds or seconds have passed; returns pred().
inline bool PumpUntil(const std::function<bool()>& pred, double seconds) {
    // At the deadline pred is tested once more, so a condition that came true during the last wait
    // still counts.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return pred();
        }
        CheckSynchronize(5);
    }
    return true;
}

inline void PumpFor(double seconds) {
    // The predicate never holds, so this pumps for the whole period.
    PumpUntil([] { return false; }, seconds);
}

// On Linux each entry of /proc/self/task is one thread of this process. Entries starting with "."
// are skipped. The result is 0 if the folder cannot be opened.
inline int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') {
                ++n;
            }
        }
        closedir(d);
    }
    return n;
}

struct TRecordingView : IAVView {
    std::vector<std::pair<int, int>> sizes;
    int pictures = 0;
    // Only frames that carry picture data are counted.
    void DoVideoDisplay(AVFrame* frame) override {
        if (frame && frame->data[0]) {
            ++pictures;
        }
    }
    void SetViewSize(int w, int h) override { sizes.emplace_back(w, h); }
};

// Records the events of one player. Construct on the main thread.
struct TPlayerProbe {
    // The handlers capture this, so the probe must stay alive and in place for as long as the
    // player can raise these events.
    explicit TPlayerProbe(TAVPlayer& p) : player(p) {
        player.OnStart = [this](TObject*) { ++started; };
        player.OnConnectionError = [this](TObject*, const std::string& e) {
            ++errors;
            errorText = e;
        };
        player.OnPlaybackFinished = [this](TObject*) { ++finished; };
        player.OnSeekFinished = [this](TObject*) { ++seeks; };
        player.OnVideoDisplay = [this](TObject*, AVFrame* f) {
            ++pictures;
            width = f->width;
            height = f->height;
            format = f->format;
            // For each picture the position, the video clock's stamp and its serial are pushed
            // together. The lists therefore stay index-aligned, one entry per picture.
            positions.push_back(player.Position());
            videoPts.push_back(player.Sync().vidclk.Pts());
            videoSerials.push_back(player.Sync().vidclk.Serial());
            const double v = player.Sync().vidclk.get_clock();
            const double a = player.Sync().audclk.get_clock();
            // The video-minus-audio offset is recorded only when both clocks read a number. So
            // offsets can be shorter than positions.
            if (!std::isnan(v) && !std::isnan(a)) {
                offsets.push_back(v - a);
            }
        };
        player.OnAudioBuffer = [this](TObject*, void*, int size) { audioBytes += size; };
    }
    TAVPlayer& player;
    int started = 0;
    int errors = 0;
    std::string errorText;
    int finished = 0;
    int seeks = 0;
    int pictures = 0;
    int width = 0, height = 0, format = -1;
    std::vector<double> positions;
    std::vector<double> offsets;
    std::vector<double> videoPts;  // the video clock's time stamp of each presented picture
    std::vector<int> videoSerials; // and its serial
    // audioBytes is atomic, unlike the other counters, and the tests read it through load().
    std::atomic<long long> audioBytes{0};
};

} // namespace quorvex
