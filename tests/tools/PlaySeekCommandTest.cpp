// quorvex play's frame-exact seeks (--exact, SeekLanded) and playback rate (--rate) as a user runs them.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

std::string tool() {
    return (qvtest::BuildBinDir() / "quorvex").string();
}

TEST(ToolsPlaySeek, ExactSeeksReportWhereTheyLanded) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    qvtest::TempDir dir;
    const std::string clip = dir.File("gop.mp4");
    // 25 pictures a second, a key frame every second.
    qvtest::Ffmpeg({"-f",   "lavfi",   "-i",        "testsrc2=s=160x120:r=25:d=3",
                    "-f",   "lavfi",   "-i",        "sine=f=440:d=3",
                    "-c:v", "libx264", "-preset",   "ultrafast",
                    "-g",   "25",      "-c:a",      "aac",
                    "-ac",  "2",       "-shortest", clip});
    // Where each of the two seeks (to 1.53 s, then back to 0.85 s) may land. Exact seeks land on the
    // picture at the target. A key-frame seek forward lands on a key frame at or after the position it
    // started from: the one before the target when the clip has just begun, the one after it when the play
    // has gone on a little (the nearer end of FFmpeg's seek window), and the target itself, decoded from the
    // key frame before it, when the play has passed that key frame already (a slow start on a busy machine).
    // Back, it lands on the key frame before the target.
    const struct {
        bool exact;
        std::vector<double> landed[2];
    } cases[] = {{true, {{1.52}, {0.84}}}, {false, {{1.0, 1.52, 2.0}, {0.0}}}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {tool(),   "play", clip,     "--stats", "--seconds", "0.2",
                                         "--rate", "2",    "--seek", "1.53",    "--seek",    "0.85"};
        if (c.exact) {
            args.push_back("--exact");
        }
        const auto r = qvtest::Run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto j = nlohmann::json::parse(r.out);
        ASSERT_EQ(j["SeekLanded"].size(), 2u) << r.out;
        for (int i = 0; i < 2; ++i) {
            const double landed = j["SeekLanded"][i].get<double>();
            EXPECT_TRUE(std::any_of(c.landed[i].begin(), c.landed[i].end(),
                                    [&](double expected) { return std::fabs(landed - expected) < 0.001; }))
                << "exact " << c.exact << " seek " << i << " landed at " << landed;
        }
        EXPECT_GT(j["PicturesPresented"].get<int>(), 2);
    }
}

} // namespace
