// Whole conversions through the real engine library, checked with ffprobe. Every case skips while the
// engine reports "conversion engine not available".
#include "binding/avlib.h"
#include "convert/TAVConverter.h"
#include "convert/TAVVcdProfile.h"
#include "platform/MainThread.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace quorvex;
namespace fs = std::filesystem;

namespace {

// Polls Busy between CheckSynchronize(10) calls. After 120 s it returns without failing, leaving a
// hung job to be caught by the later checks.
void PumpUntilIdle(const TAVConverter& converter) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (converter.Busy() && std::chrono::steady_clock::now() < deadline) {
        CheckSynchronize(10);
    }
}

// Runs a shell command and returns its standard output. stderr is not captured, and a failed popen
// gives an empty string.
std::string RunTool(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            out += buffer;
        }
        ::pclose(pipe);
    }
    return out;
}

// ffprobe's view of the container and of the first video and audio stream, as "key" and "type.key"
// entries (for example "format_name", "video.codec_name"); empty when the file cannot be read.
std::map<std::string, std::string> Probe(const fs::path& file) {
    std::map<std::string, std::string> values;
    const nlohmann::json peer = qvtest::Ffprobe(file.string());
    // A null or unparseable ffprobe result yields an empty map, which the tests then see as a
    // missing duration.
    if (peer.is_null() || peer.is_discarded()) {
        return values;
    }
    // Strings are kept as they are and numbers are dumped, so a width of 160 becomes "160".
    auto text = [](const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
    for (const char* key : {"format_name", "duration"}) {
        if (peer["format"].contains(key)) {
            values[key] = text(peer["format"][key]);
        }
    }
    for (const auto& stream : peer["streams"]) {
        const std::string type = stream.value("codec_type", "");
        for (const char* key : {"codec_name", "width", "height", "avg_frame_rate"}) {
            // Only the first stream of each codec_type is kept, because a later one finds the key
            // already set.
            if (stream.contains(key) && !values.count(type + "." + key)) {
                values[type + "." + key] = text(stream[key]);
            }
        }
    }
    return values;
}

class ConvertEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SetMainThread();
        // The folder is named after the process id so concurrent runs do not share files. It is
        // made once per suite and removed with its contents at the end.
        dir = fs::temp_directory_path() / ("qv_convert_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    static void TearDownTestSuite() {
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void SetUp() override {
        // The engine must be the real one: never pick up a stand-in from the working directory.
        ASSERT_FALSE(fs::exists("libqvengine.so"));
        TAVConverter trial(nullptr);
        // A tiny lavfi source written to the null muxer shows whether the engine loads, and its
        // error text decides the skip.
        trial.Convert("-f lavfi -i nullsrc=s=16x16:d=0.1 -f null -");
        PumpUntilIdle(trial);
        if (trial.LastErrorMessage().find("conversion engine not available") != std::string::npos) {
            GTEST_SKIP() << "conversion engine not available";
        }
        source = dir / "source.mkv";
        // The source is made once and reused by later tests: 2 s of 320x240, 25 fps mpeg4 video
        // plus a 440 Hz sine at 44100 Hz as 16-bit PCM. RunTool's output is ignored, so the exists
        // check below is what catches a failed ffmpeg.
        if (!fs::exists(source)) {
            RunTool("ffmpeg -v error -y -f lavfi -i testsrc2=s=320x240:r=25:d=2 -f lavfi -i "
                    "sine=f=440:r=44100:d=2 "
                    "-c:v mpeg4 -q:v 4 -c:a pcm_s16le '" +
                    source.string() + "'");
        }
        ASSERT_TRUE(fs::exists(source));
    }

    std::unique_ptr<TAVConverter> NewConverter(const fs::path& output) {
        auto converter = std::make_unique<TAVConverter>(nullptr);
        converter->InputFiles().Add(source.string());
        converter->OutputFiles().Add(output.string());
        // A zero recording time removes the default -t limit, so the whole 2 s source is
        // converted.
        converter->ConvertOptions().SetRecordingTime(0);
        // Each error is appended as "message|log" to errors, which tests compare with "" or
        // search. The callbacks capture this, so a converter must not outlive its fixture.
        converter->OnError = [this](TObject*, const std::string& msg, const std::string& log, bool&) {
            errors += msg + "|" + log + "\n";
        };
        // Counts OnComplete calls across all converters of one test.
        converter->OnComplete = [this](TObject*) { ++completes; };
        return converter;
    }

    static fs::path dir;
    fs::path source;
    std::string errors;
    int completes = 0;
};

// Storage for the static path, which SetUpTestSuite fills.
fs::path ConvertEndToEnd::dir;

} // namespace

TEST_F(ConvertEndToEnd, JobsProduceWhatFfprobeExpects) {
    struct Job {
        const char* name;
        const char* file;
        std::function<void(TAVConverter&)> setup;
        // Maps Probe keys to the exact expected texts; the duration is checked separately within
        // 0.1 s.
        std::map<std::string, std::string> expected;
        double duration;
    };
    const Job jobs[] = {
        {"h264 aac mp4",
         "a.mp4",
         [](TAVConverter& c) {
             c.ConvertOptions().VideoOptions().SetVideoCodecName("libx264");
             c.ConvertOptions().AudioOptions().SetAudioCodecName("aac");
             c.ConvertOptions().VideoOptions().SetFrameWidth(160);
             c.ConvertOptions().VideoOptions().SetFrameHeight(120);
             c.ConvertOptions().SetAdvancedOption("preset", "ultrafast");
         },
         {{"video.codec_name", "h264"}, {"audio.codec_name", "aac"}, {"video.width", "160"}},
         2.0},
        {"vcd pal",
         "b.mpg",
         [](TAVConverter& c) { TAVVcdProfile(nullptr).ApplyProfile(c); },
         {{"video.codec_name", "mpeg1video"},
          {"audio.codec_name", "mp2"},
          {"video.width", "352"},
          {"video.avg_frame_rate", "25/1"}},
         2.0},
        {"stream copy",
         "c.mkv",
         [](TAVConverter& c) {
             // Stream copy keeps the source codecs, mpeg4 and pcm_s16le.
             c.ConvertOptions().VideoOptions().SetVideoStreamCopy(true);
             c.ConvertOptions().AudioOptions().SetAudioStreamCopy(true);
         },
         {{"video.codec_name", "mpeg4"}, {"audio.codec_name", "pcm_s16le"}},
         2.0},
        {"mp3 only, cut",
         "d.mp3",
         [](TAVConverter& c) {
             c.ConvertOptions().VideoOptions().SetVideoDisable(true);
             c.ConvertOptions().AudioOptions().SetAudioCodecName("libmp3lame");
             // Starting 0.5 s in and keeping 1 s of the 2 s source gives about 1 s.
             c.ConvertOptions().SetStartTime(500000);
             c.ConvertOptions().SetRecordingTime(1000000);
         },
         {{"audio.codec_name", "mp3"}},
         1.0},
        // Fractions of a second are honoured exactly (the whole-second form would give 1 s and 0 s).
        {"exact fractional cut",
         "e.wav",
         [](TAVConverter& c) {
             c.ConvertOptions().VideoOptions().SetVideoDisable(true);
             c.ConvertOptions().SetExactTimes(true);
             // 0.25 s in and 1.5 s long; a duration of 1.5 within 0.1 s needs the exact form.
             c.ConvertOptions().SetStartTime(250000);
             c.ConvertOptions().SetRecordingTime(1500000);
         },
         {{"audio.codec_name", "pcm_s16le"}},
         1.5},
        {"exact half second",
         "f.wav",
         [](TAVConverter& c) {
             c.ConvertOptions().VideoOptions().SetVideoDisable(true);
             c.ConvertOptions().SetExactTimes(true);
             c.ConvertOptions().SetRecordingTime(500000);
         },
         {{"audio.codec_name", "pcm_s16le"}},
         0.5},
    };
    for (const Job& job : jobs) {
        const fs::path output = dir / job.file;
        auto converter = NewConverter(output);
        job.setup(*converter);
        converter->Convert();
        PumpUntilIdle(*converter);
        // errors is shared by every converter of the test, so it is cleared after each job.
        EXPECT_EQ(errors, "") << job.name;
        const auto values = Probe(output);
        for (const auto& [key, value] : job.expected) {
            EXPECT_EQ(values.count(key) ? values.at(key) : "<missing>", value) << job.name << " " << key;
        }
        // An unreadable output has no duration, and this assertion ends the loop.
        ASSERT_TRUE(values.count("duration")) << job.name;
        EXPECT_NEAR(std::stod(values.at("duration")), job.duration, 0.1) << job.name;
        errors.clear();
    }
}

// The converter cannot be made to write over its input, whatever the file is called.
TEST_F(ConvertEndToEnd, OutputThatIsTheInputIsRefused) {
    // The output path dir/./own.mkv differs from the input path as text but names the same file.
    const fs::path copy = dir / "own.mkv";
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    const auto size = fs::file_size(copy);
    auto converter = NewConverter(copy);
    converter->InputFiles().Set(0, copy.string());
    converter->OutputFiles().Set(0, (dir / "." / "own.mkv").string());
    converter->ConvertOptions().SetOutputFormat("matroska");
    converter->Convert();
    PumpUntilIdle(*converter);
    EXPECT_NE(errors.find("same file as input"), std::string::npos) << errors;
    // The unchanged size and a still-probed video stream show the input was not written over.
    EXPECT_EQ(fs::file_size(copy), size);
    EXPECT_EQ(Probe(copy).count("video.codec_name"), 1u);
}

TEST_F(ConvertEndToEnd, StopWhilePausedLeavesAPlayableFile) {
    const fs::path output = dir / "stopped.mp4";
    auto converter = NewConverter(output);
    // A 60 s lavfi test source, read with input format lavfi, leaves time to pause in the middle
    // of the run.
    converter->InputFiles().Set(0, "testsrc2=s=320x240:r=25:d=60");
    converter->ConvertOptions().InputFormats().Add("lavfi");
    converter->ConvertOptions().VideoOptions().SetVideoCodecName("mpeg4");
    converter->Convert();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits until at least 1 s is converted, the job ends, or 60 s pass.
    while (converter->Busy() && converter->ConvertedDuration() < 1.0 &&
           std::chrono::steady_clock::now() < deadline) {
        CheckSynchronize(10);
    }
    converter->Pause();
    for (int i = 0; i < 20; ++i) {
        CheckSynchronize(10);
    }
    // Sampled after 20 pumps that let the pause take hold; another 20 pumps must add no more than
    // 0.1 s.
    const double paused = converter->ConvertedDuration();
    for (int i = 0; i < 20; ++i) {
        CheckSynchronize(10);
    }
    EXPECT_LE(converter->ConvertedDuration(), paused + 0.1); // nothing is produced while paused
    // Stopping a paused job still counts as one completion, returns the state to csNone and leaves
    // a file lasting between 0.5 s and 59 s.
    converter->Stop();
    PumpUntilIdle(*converter);
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(converter->State(), csNone);
    const auto values = Probe(output);
    ASSERT_TRUE(values.count("duration")) << "the stopped output does not open";
    EXPECT_GT(std::stod(values.at("duration")), 0.5);
    EXPECT_LT(std::stod(values.at("duration")), 59.0);
}

TEST_F(ConvertEndToEnd, TwoConvertersRunAtOnce) {
    auto first = NewConverter(dir / "one.mp4");
    auto second = NewConverter(dir / "two.mp4");
    // Both jobs are started before either is pumped, so they run at the same time.
    for (TAVConverter* c : {first.get(), second.get()}) {
        c->ConvertOptions().VideoOptions().SetVideoCodecName("mpeg4");
        c->ConvertOptions().AudioOptions().SetAudioCodecName("aac");
        c->Convert();
    }
    PumpUntilIdle(*first);
    PumpUntilIdle(*second);
    EXPECT_EQ(errors, "");
    // The shared counter reaches 2 only if both jobs completed.
    EXPECT_EQ(completes, 2);
    for (const char* name : {"one.mp4", "two.mp4"}) {
        const auto values = Probe(dir / name);
        ASSERT_TRUE(values.count("duration")) << name;
        EXPECT_NEAR(std::stod(values.at("duration")), 2.0, 0.1) << name;
    }
}

TEST_F(ConvertEndToEnd, BadInputsReachOnError) {
    // Each case breaks one thing: a missing input file, an unknown encoder name, or a filter text
    // that does not parse.
    const std::vector<std::pair<const char*, std::function<void(TAVConverter&)>>> cases{
        {"missing input", [](TAVConverter& c) { c.InputFiles().Set(0, "/nonexistent/input.avi"); }},
        {"unknown encoder",
         [](TAVConverter& c) { c.ConvertOptions().VideoOptions().SetVideoCodecName("nope"); }},
        {"bad filter",
         [](TAVConverter& c) { c.ConvertOptions().FilterOptions().SetVideoFilters("scale=(("); }},
    };
    for (const auto& [name, setup] : cases) {
        errors.clear();
        // Each case gets a fresh converter, all writing to the same bad.mp4 path.
        auto converter = NewConverter(dir / "bad.mp4");
        setup(*converter);
        converter->Convert();
        PumpUntilIdle(*converter);
        // Each failure must reach OnError and leave the converter idle in csNone.
        EXPECT_NE(errors, "") << name;
        EXPECT_FALSE(converter->Busy()) << name;
        EXPECT_EQ(converter->State(), csNone) << name;
    }
}
