// quorvex play's frame-exact seeks (--exact, SeekLanded) and playback rate (--rate) as a user runs them.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
    const struct {
        bool exact;
        double landed[2];
    } cases[] = {{true, {1.52, 0.84}}, {false, {1.0, 0.0}}};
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
            EXPECT_NEAR(j["SeekLanded"][i].get<double>(), c.landed[i], 0.001)
                << "exact " << c.exact << " seek " << i;
        }
        EXPECT_GT(j["PicturesPresented"].get<int>(), 2);
    }
}

} // namespace
