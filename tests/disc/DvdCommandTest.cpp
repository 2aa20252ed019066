// quorvex dvd as a user runs it: the title list as JSON, and chapters 2-3 of title 1 through a stream: URL
// into the converter, the probe and the player.
#include "DvdTestDisc.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

std::string tool() {
    return (qvtest::BuildBinDir() / "quorvex").string();
}

// Mean colour of picture n of a video file, as 8-bit RGB.
std::array<int, 3> Colour(const std::string& file, int n) {
    auto r = qvtest::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-vf",
                          "select=eq(n\\," + std::to_string(n) + "),scale=1:1", "-frames:v", "1", "-f",
                          "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (r.out.size() < 3) {
        return {-1, -1, -1};
    }
    return {static_cast<unsigned char>(r.out[0]), static_cast<unsigned char>(r.out[1]),
            static_cast<unsigned char>(r.out[2])};
}

// Frequency of the first channel over [from, from + 0.4 s) of an audio file, by counting zero crossings.
double Tone(const std::string& file, double from) {
    auto r = qvtest::Run({"ffmpeg", "-nostdin", "-v", "error", "-ss", std::to_string(from), "-t", "0.4", "-i",
                          file, "-ac", "1", "-ar", "48000", "-f", "s16le", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::size_t n = r.out.size() / 2;
    int crossings = 0;
    std::int16_t previous = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::int16_t s = 0;
        std::memcpy(&s, r.out.data() + 2 * i, 2);
        if (i > 0 && ((previous < 0) != (s < 0))) {
            ++crossings;
        }
        previous = s;
    }
    return n ? crossings / 2.0 / (static_cast<double>(n) / 48000.0) : 0.0;
}

bool Near(const std::array<int, 3>& got, const std::array<int, 3>& want) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(got[static_cast<std::size_t>(i)] - want[static_cast<std::size_t>(i)]) > 40) {
            return false;
        }
    }
    return true;
}

TEST(DvdCommand, ListsTheTitlesAsJson) {
    auto r = qvtest::Run({tool(), "dvd", qvtest::TestDisc().iso.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto json = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << r.out;
    ASSERT_EQ(json["Titles"].size(), 3u);
    const auto& first = json["Titles"][0];
    EXPECT_EQ(first["Index"], 1);
    EXPECT_DOUBLE_EQ(first["Duration"].get<double>(), 6.0);
    EXPECT_EQ(first["Angles"], 1);
    ASSERT_EQ(first["Chapters"].size(), 3u);
    EXPECT_EQ(first["Chapters"][2]["Index"], 3);
    EXPECT_DOUBLE_EQ(first["Chapters"][2]["Duration"].get<double>(), 2.0);
    EXPECT_EQ(first["Audio"][1]["Lang"], "German");
    EXPECT_EQ(first["Subtitles"][0]["Lang"], "English");
    EXPECT_EQ(json["Titles"][2]["Audio"][0]["Lang"], "French");
    EXPECT_EQ(json["Titles"][2]["Subtitles"].size(), 0u);
}

// The title list and a title's probe (through the disc description and through the stream) both refuse a disc
// whose tables abort libdvdread, with the reason, instead of dying with it.
TEST(DvdCommand, DiscWhoseTablesAbortTheReaderIsRefusedWithTheReason) {
    qvtest::TempDir dir;
    const std::string disc = qvtest::HostileManagerDisc(dir.Path() / "disc").string();
    const std::vector<std::vector<std::string>> commands = {
        {tool(), "dvd", disc},
        {tool(), "dvd", disc, "--title", "1", "--probe"},
        {tool(), "dvd", disc, "--title", "1", "--chapters", "1-2", "--probe"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.size());
        auto r = qvtest::Run(command);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("cannot open '" + disc + "': Can not open DVD"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("navigation tables are damaged"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(DvdCommand, ConvertsAChapterRange) {
    std::string iso = qvtest::TestDisc().iso.string();
    qvtest::TempDir dir;
    std::string video = dir.File("range.y4m");
    auto r = qvtest::Run({tool(), "dvd", iso, "--title", "1", "--chapters", "2-3", "-o", video});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto probe = qvtest::Ffprobe(video);
    ASSERT_FALSE(probe.is_null());
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 4.0, 0.05);
    EXPECT_TRUE(Near(Colour(video, 10), {0, 128, 0})) << "chapter 2 is green";
    EXPECT_TRUE(Near(Colour(video, 60), {0, 0, 255})) << "chapter 3 is blue";

    std::string audio = dir.File("range.wav");
    r = qvtest::Run({tool(), "dvd", iso, "--title", "1", "--chapters", "2-3", "-o", audio});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The range starts at its first picture: the sound muxed ahead of it in the chapter's first blocks is
    // the chapter before's (440 Hz) and stays out.
    EXPECT_NEAR(Tone(audio, 0.0), 660, 15);
    EXPECT_NEAR(Tone(audio, 1.0), 660, 15);
    EXPECT_NEAR(Tone(audio, 3.0), 880, 15);

    // Pictures, sound and subpictures muxed together: the range starts its sound a little before the last
    // time stamp muxed, which the muxer refuses unless the packet is moved up.
    std::string all = dir.File("range.mkv");
    r = qvtest::Run({tool(), "dvd", iso, "--title", "1", "--chapters", "2-3", "-o", all});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    probe = qvtest::Ffprobe(all);
    ASSERT_FALSE(probe.is_null());
    EXPECT_EQ(probe["streams"].size(), 3u);
    EXPECT_TRUE(Near(Colour(all, 60), {0, 0, 255})) << "chapter 3 is blue";
    // Pictures and sound start together, within one AC-3 frame (32 ms).
    double starts[2] = {-1, -1};
    for (const auto& stream : probe["streams"]) {
        const std::string kind = stream["codec_type"].get<std::string>();
        if (kind == "video" || kind == "audio") {
            starts[kind == "audio"] = std::stod(stream["start_time"].get<std::string>());
        }
    }
    EXPECT_NEAR(starts[0], starts[1], 0.032) << "video " << starts[0] << " s, audio " << starts[1] << " s";
    EXPECT_NEAR(starts[0], 0.0, 0.032);
}

TEST(DvdCommand, ProbesAndPlaysAChapterRange) {
    std::string iso = qvtest::TestDisc().iso.string();
    auto r = qvtest::Run({tool(), "dvd", iso, "--title", "1", "--chapters", "2-3", "--probe"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto json = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << r.out;
    EXPECT_EQ(json["Format"], "mpeg");
    EXPECT_EQ(json["VideoEncoderName"], "mpeg2video");
    EXPECT_EQ(json["AudioEncoderName"], "ac3");
    EXPECT_EQ(json["VideoWidth"], 720);

    r = qvtest::Run({"env", "SDL_AUDIODRIVER=dummy", tool(), "dvd", iso, "--title", "1", "--chapters", "2-3",
                     "--play", "--stats"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << r.out;
    EXPECT_EQ(json["PlaybackFinished"], true);
    EXPECT_GE(json["PicturesPresented"].get<int>() + json["PicturesDropped"].get<int>(), 95);
}

// The range goes to probe, play and convert as a stream: URL made for the run; what they print names the
// disc, title and chapters instead.
TEST(DvdCommand, OutputNamesTheDiscAndRangeNotTheStreamUrl) {
    const std::string iso = qvtest::TestDisc().iso.string();
    qvtest::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string text; // in the output (code 0) or the error
    };
    const Case cases[] = {
        {{"--title", "1", "--chapters", "2-3", "--probe"},
         0,
         "\"FileName\": \"" + iso + " title 1 chapters 2-3\""},
        {{"--title", "3", "--probe"}, 0, "\"FileName\": \"" + iso + " title 3\""},
        {{"--title", "1", "--probe", "--format", "mp3", "--thumbnail", dir.File("t.bmp")},
         1,
         "'" + iso + " title 1' has no video picture"},
        {{"--title", "2", "--chapters", "2", "--play", "--decoder-option", "threads=abc"},
         1,
         "cannot open '" + iso + " title 2 chapter 2'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{"env", "SDL_AUDIODRIVER=dummy", tool(), "dvd", iso};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = qvtest::Run(argv);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        EXPECT_NE((c.code == 0 ? r.out : r.err).find(c.text), std::string::npos) << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find("stream:"), std::string::npos) << r.out << r.err;
    }
}

TEST(DvdCommand, ErrorsAndExitCodes) {
    std::string iso = qvtest::TestDisc().iso.string();
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {{"dvd", "/nonexistent/disc.iso"}, 1, "Can not open DVD"},
        {{"dvd", iso, "--title", "9", "--probe"}, 1, "Can not open title"},
        {{"dvd", iso, "--title", "1", "--chapters", "3-2", "--probe"}, 1, "Can not start chapter"},
        {{"dvd", iso, "--title", "1", "--angle", "2", "--probe"}, 1, "Can not start chapter"},
        {{"dvd"}, 2, "missing DISC"},
        {{"dvd", iso, "--title", "x", "--probe"}, 2, "invalid value for --title"},
        {{"dvd", iso, "--title", "1"}, 2, "needs -o OUT"},
        {{"dvd", iso, "--chapters", "1-2", "-o", "x.mkv"}, 2, "missing --title"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{tool()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = qvtest::Run(argv);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(r.exitCode, c.code);
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// dvd -o is a conversion: SIGTERM and SIGHUP stop it as Ctrl-C does, and the output stays playable. The
// realtime filter makes the 6-second title take 6 seconds; `timeout` sends the signal after 3.
TEST(DvdCommand, AConversionStoppedBySigtermOrSighupStaysPlayable) {
    const std::string iso = qvtest::TestDisc().iso.string();
    qvtest::TempDir dir;
    for (const char* signal : {"TERM", "HUP"}) {
        const std::string out = dir.File(std::string("stopped-") + signal + ".mp4");
        const auto r = qvtest::Run({"timeout", "--preserve-status", "-s", signal, "3", tool(), "dvd", iso,
                                    "--title", "1", "-o", out, "--vf", "realtime"});
        SCOPED_TRACE(signal);
        EXPECT_EQ(r.exitCode, std::string(signal) == "TERM" ? 143 : 129) << r.err;
        EXPECT_NE(r.err.find("quorvex convert: stopped"), std::string::npos) << r.err;
        const auto probe = qvtest::Ffprobe(out);
        ASSERT_FALSE(probe.is_null()) << "the stopped output does not open";
        EXPECT_GT(std::stod(probe["format"].value("duration", "0")), 0.0);
    }
}

// Every file of the disc being read is an input: an output that is one of them is refused before anything is
// written, for a disc folder and an image alike.
TEST(DvdCommand, RefusesToWriteOverTheDiscItReads) {
    const qvtest::DvdTestDisc shared = qvtest::TestDisc();
    ASSERT_FALSE(shared.iso.empty());
    qvtest::TempDir dir;
    const std::filesystem::path folder = dir.Path() / "disc";
    std::filesystem::copy(shared.folder, folder, std::filesystem::copy_options::recursive);
    const std::filesystem::path iso = dir.Path() / "disc.iso";
    std::filesystem::copy_file(shared.iso, iso);
    const std::string vob = (folder / "VIDEO_TS" / "VTS_01_1.VOB").string();
    std::filesystem::create_symlink(iso, dir.Path() / "link.iso");
    const struct {
        std::vector<std::string> args;
        std::string target;
    } cases[] = {
        {{"dvd", folder.string(), "--title", "1", "--chapters", "1", "-o", vob}, vob},
        {{"dvd", (folder / "VIDEO_TS").string(), "--title", "1", "--chapters", "1", "-o", vob}, vob},
        {{"dvd", folder.string(), "--title", "1", "-o", (folder / "VIDEO_TS" / "VIDEO_TS.IFO").string()},
         (folder / "VIDEO_TS" / "VIDEO_TS.IFO").string()},
        {{"dvd", iso.string(), "--title", "1", "--chapters", "1", "-o", iso.string()}, iso.string()},
        {{"dvd", (dir.Path() / "link.iso").string(), "--title", "1", "-o", iso.string()}, iso.string()},
        {{"dvd", folder.string(), "--title", "1", "--probe", "--thumbnail", vob}, vob},
    };
    for (const auto& c : cases) {
        const auto size = std::filesystem::file_size(c.target);
        const auto written = std::filesystem::last_write_time(c.target);
        std::vector<std::string> argv{tool()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = qvtest::Run(argv);
        SCOPED_TRACE(c.args[1] + " -> " + c.target);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("refusing to overwrite an input"), std::string::npos) << r.err;
        EXPECT_EQ(std::filesystem::file_size(c.target), size);
        EXPECT_EQ(std::filesystem::last_write_time(c.target), written);
    }
}

} // namespace
