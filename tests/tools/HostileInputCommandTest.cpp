// The tool against hostile arguments and headers: bounded values, clear errors with exit codes, and the
// self-descriptions (--version, COMMAND --help).
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace {

// Path of the quorvex binary in the build's bin folder; each run puts it in front of the
// arguments.
std::string tool() {
    return (qvtest::BuildBinDir() / "quorvex").string();
}

// Overwrites the WAV header's channel count, sample rate and byte rate (the canonical 44-byte layout).
void forgeWav(const std::string& file, std::uint16_t channels, std::uint32_t rate) {
    // Opened for reading and writing, so nothing is truncated and only the bytes put below change;
    // the file must already exist, which is why each caller makes it with Ffmpeg first.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // Writes value little-endian, lowest byte first, as `bytes` bytes at offset `at`: rate 8000
    // (0x1F40) with 4 bytes becomes 40 1F 00 00.
    auto put = [&](std::streamoff at, std::uint32_t value, int bytes) {
        f.seekp(at);
        for (int i = 0; i < bytes; ++i) {
            f.put(static_cast<char>((value >> (8 * i)) & 0xff));
        }
    };
    put(22, channels, 2);
    put(24, rate, 4);
    // Byte rate for 16-bit samples, computed in 32 bits: 16 channels at 70000000 Hz gives
    // 2240000000 and mono at 2e9 gives 4000000000, both below 2^32.
    put(28, rate * channels * 2u, 4);
    // Block align, the bytes per sample frame, in a 2-byte field.
    put(32, channels * 2u, 2);
}

class ToolsHostileInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The last argument 0 keeps a driver already set in the environment; the dummy driver lets
        // play run without a sound device.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // Shared by every test of the suite and freed in TearDownTestSuite.
        dir = new qvtest::TempDir;
        // Arguments are checked before anything is opened: the file need not exist.
        clip = dir->File("clip.mp4");
    }
    static void TearDownTestSuite() { delete dir; }
    // Takes args by value so the tool's path can be put first without touching the caller's list.
    static qvtest::CommandResult run(std::vector<std::string> args) {
        args.insert(args.begin(), tool());
        return qvtest::Run(args);
    }
    static qvtest::TempDir* dir;
    static std::string clip;
};

qvtest::TempDir* ToolsHostileInput::dir = nullptr;
std::string ToolsHostileInput::clip;

// Every case is an argument that parses but is out of range, missing or unreadable, and each must
// end as an argument error.
TEST_F(ToolsHostileInput, OutOfRangeArgumentsAreArgumentErrors) {
    const std::string png = dir->File("p.png");
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"play", clip, "--start", "1e300"}, "--start needs a number of seconds"},
        {{"play", clip, "--seconds", "1e300"}, "--seconds needs a number of seconds"},
        {{"play", clip, "--seek", "1e300"}, "--seek needs a number of seconds"},
        {{"play", clip, "--switch-audio-at", "1e300:0"}, "--switch-audio-at needs a number of seconds"},
        {{"play", clip, "--audio-stream", "99999999999999999999"}, "--audio-stream needs a whole number"},
        {{"play", clip, "--seek"}, "--seek needs a value"},
        {{"play", clip, "--rate", "5"}, "--rate needs a number from 0.25 to 4"},
        {{"play", clip, "--rate", "nan"}, "--rate needs a number from 0.25 to 4"},
        {{"probe", clip, "--at", "1e300"}, "--at needs a number of seconds"},
        {{"probe", clip, "--key-file", dir->File("no-such-key")}, "cannot read the key file"},
        {{"probe", clip, "--format", "nosuchformat"}, "unknown input format 'nosuchformat'"},
        {{"preview", clip, "--size", "100000x100000", "--out", png},
         "--size needs WIDTHxHEIGHT with sides from 1"},
        {{"preview", clip, "--at", "1e300", "--out", png}, "--at needs a number of seconds"},
        {{"preview", clip, "--next", "1e300", "--out", png}, "--next needs a whole number"},
        {{"play", "--window", clip, "--size", "16385x100"}, "--size needs WIDTHxHEIGHT with sides from 1"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        // Only labels failure messages: the command and the third argument, which is the flag for
        // most cases and the clip for the --window case.
        const std::string label = c.args[0] + " " + c.args[2];
        // Exit code 2 marks argument errors; failures while running exit 1 in the other tests.
        EXPECT_EQ(r.exitCode, 2) << label << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << label << ": " << r.err;
        // rfind at position 0 is a prefix test: the error must begin with "quorvex COMMAND: ".
        EXPECT_EQ(r.err.rfind("quorvex " + c.args[0] + ": ", 0), 0u) << label << ": " << r.err;
    }
}

TEST_F(ToolsHostileInput, VersionAndCommandHelpGoToStandardOutput) {
    const auto version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    // Prefix test again: the version line must start the output.
    EXPECT_EQ(version.out.rfind("quorvex 0.", 0), 0u) << version.out;
    for (const char* library : {"libavutil ", "libavcodec ", "libavformat ", "libavfilter ", "libswscale "}) {
        EXPECT_NE(version.out.find(library), std::string::npos) << version.out;
    }
    // For each command, help goes to standard output, exits 0 and leaves standard error empty.
    for (const std::string command : {"probe", "encrypt", "convert", "play", "preview"}) {
        const auto r = run({command, "--help"});
        EXPECT_EQ(r.exitCode, 0) << command << ": " << r.err;
        EXPECT_EQ(r.out.rfind("usage: quorvex " + command, 0), 0u) << command << ": " << r.out;
        EXPECT_EQ(r.err, "") << command;
    }
}

TEST_F(ToolsHostileInput, ForgedAudioHeadersAreBounded) {
    // 2e9 Hz: the probe reports it without overflowing its bit-rate arithmetic.
    const std::string fast = dir->File("fast.wav");
    qvtest::Ffmpeg(
        {"-f", "lavfi", "-i", "sine=sample_rate=8000:d=0.2", "-bitexact", "-c:a", "pcm_s16le", fast});
    // Mono at 2e9 Hz: as 16-bit PCM that is 2e9 × 16 = 3.2e10 bits a second, far past what 32
    // signed bits hold.
    forgeWav(fast, 1, 2000000000u);
    const auto probe = run({"probe", fast});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    const auto json = nlohmann::json::parse(probe.out);
    EXPECT_EQ(json["SampleRate"], 2000000000);
    // 2147483647 is the largest 32-bit signed value, so the expected bit rate is the cap, not a
    // wrapped or negative number.
    EXPECT_EQ(json["AudioBitrate"], 2147483647) << "saturated, not wrapped";

    // 70 MHz x 16 channels in 3 KB: play refuses the stream before building anything for it and says why.
    const std::string wide = dir->File("wide.wav");
    qvtest::Ffmpeg(
        {"-f", "lavfi", "-i", "sine=sample_rate=8000:d=0.2", "-bitexact", "-c:a", "pcm_s16le", wide});
    forgeWav(wide, 16, 70000000u);
    const auto play = run({"play", wide, "--seconds", "1"});
    // Exit code 1: the arguments were valid and the failure came while opening the sound.
    EXPECT_EQ(play.exitCode, 1) << play.err;
    EXPECT_NE(play.err.find(wide), std::string::npos) << play.err;
    EXPECT_NE(play.err.find("Unsupported audio format: 70000000 Hz, 16 channels"), std::string::npos)
        << play.err;
}

// A file that opens but whose sound cannot be played: the message names the file and its sound stream and
// says whether no decoder reads it or it could not be set up for playing, not only the player's internal
// words.
TEST_F(ToolsHostileInput, UnplayableSoundNamesTheFileAndTheStream) {
    // Each case forges rate, channels and codec tag into a fresh WAV and names the words the error
    // must contain.
    const struct {
        const char* name;
        std::uint16_t formatTag; // the WAV header's codec
        std::uint16_t channels;
        std::uint32_t rate;
        std::string says;
    } cases[] = {
        {"slow.wav", 1, 1, 8, "its sound (audio stream 0: pcm_s16le, 8 Hz, 1 channel) could not be set up"},
        {"wide.wav", 1, 16, 70000000u,
         "its sound (audio stream 0: pcm_s16le, 70000000 Hz, 16 channels) could not be set up for playing "
         "(Unsupported audio format"},
        {"tag.wav", 0x1234, 1, 8000, "its sound (audio stream 0) cannot be decoded: Unsupported codec"},
    };
    for (const auto& c : cases) {
        const std::string file = dir->File(c.name);
        qvtest::Ffmpeg(
            {"-f", "lavfi", "-i", "sine=sample_rate=8000:d=0.2", "-bitexact", "-c:a", "pcm_s16le", file});
        // forgeWav leaves the format tag at offset 20 alone, so it is written separately just
        // below.
        forgeWav(file, c.channels, c.rate);
        {
            // The inner scope closes this stream before the tool runs, so the tag bytes are on
            // disk when it reads the file.
            std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(20);
            f.put(static_cast<char>(c.formatTag & 0xff));
            f.put(static_cast<char>(c.formatTag >> 8));
        }
        const auto r = run({"play", file, "--seconds", "1"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("quorvex play: cannot play '" + file + "': " + c.says), std::string::npos)
            << r.err;
        // The player's internal wording must not leak into the message.
        EXPECT_EQ(r.err.find("Could not open codecs"), std::string::npos) << r.err;
    }
}

// Each file fails to open for a different reason, and the message must quote the file and give
// that reason.
TEST_F(ToolsHostileInput, FailedPlayOpensNameTheFileAndTheReason) {
    const std::string garbage = dir->File("garbage.mp4");
    // 4096 'x' bytes, which no container format recognizes.
    std::ofstream(garbage) << std::string(4096, 'x');
    const std::string subtitles = dir->File("only.srt");
    // A subtitle file opens but has no audio or video stream to play.
    std::ofstream(subtitles) << "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n";
    const struct {
        std::string file;
        const char* reason;
    } cases[] = {
        {dir->File("missing.mp4"), "No such file or directory"},
        {dir->Path().string(), "Is a directory"},
        {garbage, "Invalid data found when processing input"},
        {subtitles, "No audio or video stream"},
    };
    for (const auto& c : cases) {
        const auto r = run({"play", c.file, "--seconds", "1"});
        EXPECT_EQ(r.exitCode, 1) << c.file << ": " << r.err;
        // The file name must appear inside single quotes.
        EXPECT_NE(r.err.find("'" + c.file + "'"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

} // namespace
