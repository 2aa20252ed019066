// The quorvex probe command as a user runs it: JSON on standard output, one-line errors, exit codes.
#include "platform/TBitmap.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Path of the quorvex binary in the build's bin folder.
std::string tool() {
    return (qvtest::BuildBinDir() / "quorvex").string();
}

class ToolsProbe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new qvtest::TempDir;
        clip = dir->File("clip.mp4");
        // FFmetadata text with one chapter from 0 to 500 in a 1/1000 time base, so 0 to 0.5 s.
        std::ofstream(dir->File("chapters.txt"))
            << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\n"
               "title=Intro\n";
        // A 1-second 320x240 mpeg4 video with 44.1 kHz stereo AAC, taking its chapters from the
        // third input.
        qvtest::Ffmpeg({"-f",
                        "lavfi",
                        "-i",
                        "testsrc2=s=320x240:r=25:d=1",
                        "-f",
                        "lavfi",
                        "-i",
                        "sine=sample_rate=44100:d=1",
                        "-i",
                        dir->File("chapters.txt"),
                        "-map",
                        "0:v",
                        "-map",
                        "1:a",
                        "-map_chapters",
                        "2",
                        "-c:v",
                        "mpeg4",
                        "-c:a",
                        "aac",
                        "-ac",
                        "2",
                        clip});
    }
    static void TearDownTestSuite() { delete dir; }
    static qvtest::TempDir* dir;
    static std::string clip;
};

qvtest::TempDir* ToolsProbe::dir = nullptr;
std::string ToolsProbe::clip;

TEST_F(ToolsProbe, DescribesTheFileAndWritesAThumbnail) {
    const std::string thumbnail = dir->File("thumb.bmp");
    // Thumbnail at 0.5 s, scaled to 160 pixels wide.
    auto r = qvtest::Run({tool(), "probe", clip, "--thumbnail", thumbnail, "--at", "0.5", "--width", "160"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // With no callback and exceptions off, bad JSON gives a discarded value instead of throwing,
    // so the next check can print the output.
    auto json = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << r.out;
    // ffprobe's JSON for the same file, the reference for format, duration and streams.
    auto peer = qvtest::Ffprobe(clip);

    for (const char* key :
         {"FileName",         "Format",         "Duration",         "StartTime",        "EndTime",
          "StreamCount",      "HasVideo",       "VideoStreamIndex", "VideoEncoderName", "VideoWidth",
          "VideoHeight",      "VideoFrameRate", "VideoBitrate",     "Rotation",         "HasAudio",
          "AudioEncoderName", "SampleRate",     "Channels",         "BytePerSample",    "AudioBitrate",
          "Chapters",         "Streams"}) {
        EXPECT_TRUE(json.contains(key)) << key;
    }
    EXPECT_EQ(json["FileName"], clip);
    EXPECT_EQ(json["Format"], peer["format"]["format_name"]);
    // ffprobe gives the duration as a string, hence stod.
    EXPECT_NEAR(json["Duration"].template get<double>(),
                std::stod(peer["format"]["duration"].get<std::string>()), 1e-6);
    EXPECT_EQ(json["VideoWidth"], 320);
    EXPECT_EQ(json["VideoEncoderName"], "mpeg4");
    EXPECT_EQ(json["SampleRate"], 44100);
    EXPECT_EQ(json["Channels"], 2);
    ASSERT_EQ(json["Chapters"].size(), 1u);
    EXPECT_EQ(json["Chapters"][0]["Start"], 0);
    // 0.5 s as 500000, one million units a second.
    EXPECT_EQ(json["Chapters"][0]["End"], 500000);
    EXPECT_EQ(json["Chapters"][0]["Title"], "track 1");

    // Same number of streams, then compared index by index with ffprobe's list.
    ASSERT_EQ(json["Streams"].size(), peer["streams"].size());
    for (std::size_t i = 0; i < peer["streams"].size(); ++i) {
        const auto& mine = json["Streams"][i];
        const auto& theirs = peer["streams"][i];
        EXPECT_EQ(mine["Index"], theirs["index"]);
        EXPECT_EQ(mine["Kind"], theirs["codec_type"]);
        EXPECT_EQ(mine["CodecName"], theirs["codec_name"]);
    }
    EXPECT_EQ(json["Streams"][0]["Width"], 320);
    EXPECT_EQ(json["Streams"][1]["Channels"], 2);

    quorvex::TBitmap bitmap;
    bitmap.LoadFromFile(thumbnail);
    // 320x240 scaled to 160 wide keeps its aspect, so 120 high.
    EXPECT_EQ(bitmap.Width(), 160);
    EXPECT_EQ(bitmap.Height(), 120);
}

// A readable file is described whatever its pictures, with every stream listed as ffprobe lists it; only a
// thumbnail needs a picture, and its failure names the file and the stream.
TEST_F(ToolsProbe, UndecodablePicturesFailOnlyTheThumbnail) {
    // The list's CodecName and the probe's VideoEncoderName differ for the unknown codec, so both
    // are given per case.
    struct Case {
        const char* name;
        qvtest::TUndecodable what;
        const char* videoCodec; // the stream list's CodecName
        const char* encoder;    // VideoEncoderName
        const char* failure;
    };
    const Case cases[] = {
        {"unknown.mp4", qvtest::TUndecodable::udUnknownCodec, "unknown", "",
         "video stream 0 (unknown codec, tag qvxx) cannot be decoded: Unsupported codec(id=0)"},
        {"corrupt.mp4", qvtest::TUndecodable::udCorruptFirstPacket, "h264", "h264",
         "a picture of video stream 0 (h264) could not be decoded: Error sending a packet for decoding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir->File(c.name);
        // Builds an MP4 whose video stream cannot be decoded in the way `what` names.
        qvtest::UndecodableMp4(file, c.what);
        auto r = qvtest::Run({tool(), "probe", file});
        // Without a thumbnail the probe must succeed on these files, with an empty standard error.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        auto json = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << r.out;
        EXPECT_EQ(json["HasVideo"], true);
        EXPECT_EQ(json["VideoEncoderName"], c.encoder);
        EXPECT_EQ(json["VideoWidth"], 160);
        EXPECT_EQ(json["AudioEncoderName"], "aac");
        const auto peer = qvtest::Ffprobe(file);
        ASSERT_EQ(json["Streams"].size(), 2u);
        ASSERT_EQ(peer["streams"].size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            // (ffprobe's JSON leaves an unknown codec's name out; its other writers say "unknown".)
            EXPECT_EQ(json["Streams"][i]["CodecName"], peer["streams"][i].value("codec_name", "unknown"));
            EXPECT_EQ(json["Streams"][i]["CodecTag"], peer["streams"][i]["codec_tag_string"]);
        }
        EXPECT_EQ(json["Streams"][0]["CodecName"], c.videoCodec);

        const std::string thumbnail = dir->File("undecodable.bmp");
        r = qvtest::Run({tool(), "probe", file, "--thumbnail", thumbnail});
        // Asking for a thumbnail is the only thing that fails.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("no thumbnail of '" + file + "': " + c.failure), std::string::npos) << r.err;
        // The description still reaches standard output as valid JSON.
        EXPECT_FALSE(nlohmann::json::parse(r.out, nullptr, false).is_discarded()) << r.out;
        // A failed thumbnail leaves no file behind.
        EXPECT_FALSE(std::filesystem::exists(thumbnail));
    }
}

TEST_F(ToolsProbe, ErrorsAreOneLineWithAnExitCode) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string errorPart;
    };
    // A sound-only file, so asking for a thumbnail has no picture to use.
    const std::string audio = dir->File("tone.wav");
    qvtest::Ffmpeg({"-f", "lavfi", "-i", "sine=d=0.2", audio});
    const Case cases[] = {
        {{"probe", dir->File("missing.mp4")}, 1, "No such file or directory"},
        {{"probe", dir->Path().string()}, 1, "Is a directory"},
        {{"probe", audio, "--thumbnail", dir->File("t.bmp")}, 1, "no video picture"},
        {{"probe"}, 2, "FILE is missing"},
        {{"probe", clip, "--width", "wide"}, 2, "--width needs a whole number"},
        {{"probe", clip, "--at"}, 2, "--at needs a value"},
        {{"probe", clip, "--bogus"}, 2, "unknown option --bogus"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{tool()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = qvtest::Run(argv);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.errorPart;
        EXPECT_NE(r.err.find(c.errorPart), std::string::npos) << r.err;
        // Every error, argument or runtime, starts with the tool's name.
        EXPECT_TRUE(r.err.rfind("quorvex", 0) == 0) << r.err;
    }
}

} // namespace
