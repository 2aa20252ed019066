// quorvex play's stream report and stream flags as a user runs them.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Path of the quorvex binary in the build's bin folder.
std::string tool() {
    return (qvtest::BuildBinDir() / "quorvex").string();
}

class ToolsPlayStreams : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The last argument 0 keeps a driver already set; the dummy driver lets play run without a
        // sound device.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        dir = new qvtest::TempDir;
        clip = dir->File("two_audio.mkv");
        // A 2-second clip with one mpeg4 video stream and two AAC stereo audio streams (440 and
        // 880 Hz) tagged eng and fre, plus a file title, made once for the suite.
        qvtest::Ffmpeg({"-f",
                        "lavfi",
                        "-i",
                        "testsrc2=s=160x120:r=25:d=2",
                        "-f",
                        "lavfi",
                        "-i",
                        "sine=f=440:d=2",
                        "-f",
                        "lavfi",
                        "-i",
                        "sine=f=880:d=2",
                        "-map",
                        "0:v",
                        "-map",
                        "1:a",
                        "-map",
                        "2:a",
                        "-c:v",
                        "mpeg4",
                        "-c:a",
                        "aac",
                        "-ac",
                        "2",
                        "-metadata",
                        "title=Report",
                        "-metadata:s:a:0",
                        "language=eng",
                        "-metadata:s:a:1",
                        "language=fre",
                        clip});
    }
    static void TearDownTestSuite() { delete dir; }
    static qvtest::TempDir* dir;
    static std::string clip;
};

qvtest::TempDir* ToolsPlayStreams::dir = nullptr;
std::string ToolsPlayStreams::clip;

TEST_F(ToolsPlayStreams, ReportsStreamsAndFollowsScriptedSwitches) {
    // "0.5:1" switches to audio stream 1 at 0.5 s of the 1.5 s played.
    auto r = qvtest::Run({tool(), "play", clip, "--stats", "--seconds", "1.5", "--switch-audio-at", "0.5:1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["AudioStreams"].size(), 2u);
    EXPECT_EQ(j["AudioStreams"][0]["CodecName"], "aac");
    const auto& metas = j["AudioStreams"][1]["Metas"];
    EXPECT_NE(std::find(metas.begin(), metas.end(), "language=fre"), metas.end()) << metas.dump();
    EXPECT_EQ(j["VideoStreams"].size(), 1u);
    EXPECT_TRUE(j["SubtitleStreams"].empty());
    // The play starts on audio stream 0, so 1 here shows the scripted switch happened.
    EXPECT_EQ(j["AudioStreamIndex"], 1) << "the scripted switch was made";
    EXPECT_EQ(j["VideoStreamIndex"], 0);
    EXPECT_EQ(j["SubtitleStreamIndex"], -1);
    EXPECT_TRUE(j["Programs"].empty());
    const auto& lines = j["Metadatas"];
    EXPECT_NE(std::find(lines.begin(), lines.end(), "title=Report"), lines.end()) << lines.dump();
    // After the switch the metadata lines include the new track's language.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "language=fre"), lines.end()) << "the new track's lines";
    EXPECT_EQ(j["SubtitlesShown"], 0);
    // 1.5 s at 25 pictures a second is about 37 pictures; 10 is a loose lower bound.
    EXPECT_GT(j["PicturesPresented"].get<int>(), 10);
}

// Exit code 2 for flags that do not parse, 1 for well-formed values the file cannot satisfy: audio
// streams are only 0 and 1, and the clip has no subtitles or programs.
TEST_F(ToolsPlayStreams, BadStreamFlagsFailClearly) {
    const struct {
        std::vector<std::string> flags;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"--audio-stream", "2"}, 1, "Invalid Audio Stream Index"},
        {{"--subtitle-stream", "0"}, 1, "Invalid Subtitle Stream Index"},
        {{"--program", "0"}, 1, "Invalid Program Index"},
        {{"--switch-audio-at", "0.1"}, 2, "--switch-audio-at"},
        {{"--audio-stream", "x"}, 2, "--audio-stream"},
        {{"--decoder-option", "=1"}, 2, "--decoder-option needs NAME=VALUE"},
        {{"--decoder-option", "nosuch=1"}, 1, "Option not found"},
    };
    for (const auto& c : cases) {
        // 0.3 s is enough to reach the point where the stream flags are checked.
        std::vector<std::string> argv = {tool(), "play", clip, "--seconds", "0.3"};
        argv.insert(argv.end(), c.flags.begin(), c.flags.end());
        const auto r = qvtest::Run(argv);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.flags[0] << " " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

} // namespace
