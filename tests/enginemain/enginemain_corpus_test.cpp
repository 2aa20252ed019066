// Real-world files: whatever the ffmpeg tool converts with default settings, the engine converts too.
// Every corpus file with audio goes to MP4 and to MKV (the first half second on both sides, which keeps the table
// fast); the tool's own run of the same job in the same test decides what is expected.

#include "EngineRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace enginetest;

namespace {

struct CorpusJob {
    std::string file; // name in the corpus folder
    std::string ext; // output container by extension
};

void PrintTo(const CorpusJob &job, std::ostream *os)
{
    *os << job.file << " -> " << job.ext;
}

// The corpus files whose manifest lists an audio stream, each to both containers.
std::vector<CorpusJob> corpus_jobs()
{
    std::vector<CorpusJob> jobs;
    std::ifstream manifest(std::string(QV_CORPUS_DIR) + "/MANIFEST.tsv");
    std::string line;
    std::getline(manifest, line); // column names
    while (std::getline(manifest, line)) {
        std::vector<std::string> cols;
        std::stringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t'))
            cols.push_back(cell);
        // file, bytes, sha256, source, path, commit, licence, container, codecs, ...
        if (cols.size() > 8 && cols[8].find("audio:") != std::string::npos)
            for (const char *ext : {"mp4", "mkv"})
                jobs.push_back({cols[0], ext});
    }
    return jobs;
}

std::string test_name(const CorpusJob &job)
{
    std::string name = job.file + "_" + job.ext;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class EngineMainCorpus : public ::testing::TestWithParam<CorpusJob> {};

TEST_P(EngineMainCorpus, ConvertsWhatTheFfmpegToolConverts)
{
    const CorpusJob &job = GetParam();
    const std::string in = std::string(QV_CORPUS_DIR) + "/" + job.file;
    if (!std::filesystem::exists(in))
        GTEST_SKIP() << "corpus file missing: " << in;
    TempDir dir;
    // A result without audio (the tool writes an empty file for a file cut off after its index) is no
    // conversion of an audio file.
    const std::string reference = dir.File("reference." + job.ext);
    auto theirs = make_media("-i '" + in + "' -t 0.5 '" + reference + "'") ? probe(reference)
                                                                           : std::map<std::string, std::string>{};
    const bool tool_converts = theirs.count("audio.codec_name") != 0;

    const std::string out = dir.File("out." + job.ext);
    EngineRun run;
    run.args = {"-i", in, "-t", "0.5", out};
    ErrorLog log;
    run.run();
    if (!tool_converts) {
        // The engine may do better than the tool (cover pictures into MP4), but a failure is a clean one
        // and a success a sound file.
        if (run.result < 0) {
            EXPECT_EQ(run.errors, 1);
            EXPECT_FALSE(std::filesystem::exists(out)) << "a failed run left its output behind";
        } else {
            EXPECT_TRUE(decodes_cleanly(out)) << out;
        }
        return;
    }
    ASSERT_EQ(run.result, 0) << "the ffmpeg tool converts this file; the engine failed: " << log.text();
    // The same kinds of result as the tool's, and audio that lasts as long.
    auto ours = probe(out);
    EXPECT_EQ(ours["audio.codec_name"], theirs["audio.codec_name"]);
    EXPECT_EQ(ours["video.codec_name"], theirs["video.codec_name"]);
    const double our_audio = std::atof(ours["audio.duration"].c_str());
    const double their_audio = std::atof(theirs["audio.duration"].c_str());
    // MKV gives no duration per stream. The output's -t counts from each stream's own first frame here, while
    // the tool may end audio that starts late (0.13 s) with the picture: up to that much apart.
    if (their_audio > 0) {
        EXPECT_NEAR(our_audio, their_audio, 0.15);
    }
    EXPECT_TRUE(make_media("-xerror -i '" + out + "' -map 0:a -f null -")) << "the audio does not decode cleanly";
}

INSTANTIATE_TEST_SUITE_P(AudioFiles, EngineMainCorpus, ::testing::ValuesIn(corpus_jobs()),
                         [](const ::testing::TestParamInfo<CorpusJob> &i) { return test_name(i.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EngineMainCorpus);

// MP3 in AVI counts time in whole MP3 frames (1152 samples a tick). Re-encoded to AAC (1024 samples a
// frame) the audio must still be timed by its samples: times that step by 1152 and repeat made the MP4
// muxer refuse the file.
TEST(EngineMainAudioTiming, PacketCountingTimeBaseToAac)
{
    TempDir dir;
    const std::string in = dir.File("in.avi");
    if (!make_media("-f lavfi -i sine=f=440:r=48000:d=3 -c:a libmp3lame '" + in + "'"))
        GTEST_SKIP() << "the ffmpeg tool has no MP3 encoder";
    ASSERT_EQ(probe(in)["audio.time_base"], "3/125") << "the fixture no longer counts MP3 frames";
    for (const char *ext : {"mp4", "mkv"}) {
        const std::string out = dir.File(std::string("out.") + ext);
        EngineRun run;
        run.args = {"-i", in, "-c:a", "aac", out};
        ErrorLog log;
        ASSERT_EQ(run.run(), 0) << ext << ": " << log.text();
        auto m = probe(out);
        EXPECT_NEAR(std::atof(m["format.duration"].c_str()), 3.0, 0.1) << ext;
        EXPECT_TRUE(decodes_cleanly(out)) << ext;
    }
}

// A start and a length in fractions of a second cut every kind of audio input exactly, including MP3,
// whose files without a table of contents seek by reading.
TEST(EngineMainAudioTiming, FractionalCutOfEachAudioInput)
{
    TempDir dir;
    const std::string wav = dir.File("in.wav");
    ASSERT_TRUE(make_media("-f lavfi -i sine=f=440:r=44100:d=3 '" + wav + "'"));
    struct Input {
        const char *name;
        const char *encode; // ffmpeg arguments making it from the WAV, "" for the WAV itself
    };
    const Input inputs[] = {
        {"in.wav", ""}, {"in.mp3", "-c:a libmp3lame -write_xing 0"}, {"in.m4a", "-c:a aac"}, {"in.ogg", "-c:a flac"}};
    for (const Input &input : inputs) {
        const std::string in = dir.File(input.name);
        if (*input.encode && !make_media("-i '" + wav + "' " + input.encode + " '" + in + "'"))
            continue; // an encoder this FFmpeg build lacks
        const std::string out = dir.File(std::string(input.name) + ".out.wav");
        EngineRun run;
        run.args = {"-ss", "0.25", "-t", "0.5", "-i", in, out};
        ErrorLog log;
        ASSERT_EQ(run.run(), 0) << input.name << ": " << log.text();
        EXPECT_NEAR(std::atof(probe(out)["format.duration"].c_str()), 0.5, 0.03) << input.name;
    }
}

// An MPEG program stream whose time stamps start again part-way (two recordings joined, a VOB file holding
// two titles) converts into one continuous file of both parts' length.
TEST(EngineMainTimestamps, RestartInAProgramStreamIsBridged)
{
    TempDir dir;
    const std::string first = dir.File("a.mpg");
    const std::string second = dir.File("b.mpg");
    for (const auto &[file, colour] : {std::pair{first, "red"}, std::pair{second, "blue"}})
        ASSERT_TRUE(make_media(std::string("-f lavfi -i color=c=") + colour +
                               ":s=160x120:r=25:d=1.5 -f lavfi -i sine=f=440:r=48000:d=1.5 -c:v mpeg2video "
                               "-c:a mp2 -f mpeg '" +
                               file + "'"));
    const std::string joined = dir.File("joined.mpg");
    {
        std::ofstream out(joined, std::ios::binary);
        for (const std::string &part : {first, second})
            out << std::ifstream(part, std::ios::binary).rdbuf();
    }
    for (const char *ext : {"mp4", "mkv"}) {
        const std::string out = dir.File(std::string("out.") + ext);
        EngineRun run;
        run.args = {"-i", joined, out};
        ErrorLog log;
        ASSERT_EQ(run.run(), 0) << ext << ": " << log.text();
        EXPECT_NEAR(std::atof(probe(out)["format.duration"].c_str()), 3.0, 0.15) << ext;
        EXPECT_TRUE(decodes_cleanly(out)) << ext;
    }
}

} // namespace
