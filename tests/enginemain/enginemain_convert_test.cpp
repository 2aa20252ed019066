// Whole conversions through ffmpeg_main, checked with ffprobe: containers, codecs, sizes, rates, durations.

#include "EngineRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <string>

using namespace enginetest;

namespace {

// A 2 s input: 320x240 H.264 at 25 fps, a 44.1 kHz AAC track and a second, 22.05 kHz, AAC track.
class EngineMainFixture {
public:
    static EngineMainFixture &get()
    {
        static EngineMainFixture f;
        return f;
    }
    std::string input;
    std::string script; // a complex filter graph in a file
    TempDir dir;

private:
    EngineMainFixture()
    {
        script = dir.File("graph.txt");
        std::ofstream(script) << "[0:v]split[a][b];\n[a][b]vstack[v]\n";
        input = dir.File("in.mkv");
        if (!make_media("-f lavfi -i testsrc2=s=320x240:r=25:d=2 -f lavfi -i sine=f=440:r=44100:d=2 "
                        "-f lavfi -i sine=f=220:r=22050:d=2 -map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast "
                        "-g 12 -c:a aac '" +
                        input + "'"))
            input.clear();
    }
};

struct Job {
    const char *name;
    const char *args; // IN and OUT are replaced by the input and the output file
    const char *output; // output file name
    std::map<std::string, std::string> expect;
    double duration; // expected format duration, seconds (0: not checked)
};

void PrintTo(const Job &job, std::ostream *os)
{
    *os << job.name;
}

// Splits at blanks; "\n" in an argument stands for a line break. The words IN, OUT and SCRIPT become the input,
// the output and the graph script; only whole words are replaced, so a temporary folder whose random name holds
// one of them is left as it is.
std::vector<std::string> split_args(const std::string &text, const std::string &in, const std::string &out)
{
    std::vector<std::string> args;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string a = text.substr(pos, end - pos);
        pos = end + 1;
        if (a.empty())
            continue;
        if (a == "IN")
            a = in;
        else if (a == "OUT")
            a = out;
        else if (a == "SCRIPT")
            a = EngineMainFixture::get().script;
        else
            for (size_t p = 0; (p = a.find("\\n", p)) != std::string::npos; p += 2)
                a.replace(p, 2, "\r\n");
        args.push_back(a);
    }
    return args;
}

class EngineMainConvert : public ::testing::TestWithParam<Job> {};

TEST_P(EngineMainConvert, ProducesTheExpectedFile)
{
    const Job &job = GetParam();
    EngineMainFixture &fx = EngineMainFixture::get();
    ASSERT_FALSE(fx.input.empty()) << "fixture could not be made";
    const std::string out = fx.dir.File(job.output);
    EngineRun run;
    run.args = split_args(job.args, fx.input, out);
    ErrorLog log;
    ASSERT_EQ(run.run(), 0) << log.text();
    EXPECT_EQ(run.errors, 0);
    EXPECT_EQ(run.finishes, 1);

    const auto info = probe(out);
    ASSERT_FALSE(info.empty()) << "ffprobe cannot read " << out;
    for (const auto &[key, value] : job.expect) {
        auto it = info.find(key);
        ASSERT_NE(it, info.end()) << key;
        EXPECT_EQ(it->second, value) << key;
    }
    if (job.duration > 0) {
        ASSERT_TRUE(info.count("format.duration"));
        EXPECT_NEAR(std::atof(info.at("format.duration").c_str()), job.duration, 1.0 / 25 + 0.03);
    }
    EXPECT_TRUE(decodes_cleanly(out));
}

const Job kJobs[] = {
    {"H264AacMp4",
     "-i IN -ac 2 -ar 44100 -b:a 128000 -acodec aac -b:v 500000 -vcodec libx264 -preset ultrafast -s 160x120 "
     "-r 25.00 -f mp4 OUT",
     "h264.mp4",
     {{"format.format_name", "mov,mp4,m4a,3gp,3g2,mj2"},
      {"format.nb_streams", "2"},
      {"streams.stream.0.codec_name", "h264"},
      {"streams.stream.0.width", "160"},
      {"streams.stream.0.height", "120"},
      {"streams.stream.0.r_frame_rate", "25/1"},
      {"streams.stream.1.codec_name", "aac"},
      {"streams.stream.1.sample_rate", "44100"},
      {"streams.stream.1.channels", "2"}},
     2.0},
    {"DvdPal",
     "-i IN -ac 2 -ar 48000 -b:a 448000 -acodec ac3 -b:v 6000000 -vcodec mpeg2video -s 720x576 -aspect 1.33 "
     "-r 25.00 -g 15 -maxrate 9000000 -minrate 0 -bufsize 1835008 -packetsize 2048 -muxrate 10080000 -f dvd OUT",
     "dvd.vob",
     {{"format.format_name", "mpeg"},
      {"video.codec_name", "mpeg2video"},
      {"video.width", "720"},
      {"video.height", "576"},
      {"video.r_frame_rate", "25/1"},
      {"video.display_aspect_ratio", "4:3"},
      {"audio.codec_name", "ac3"},
      {"audio.sample_rate", "48000"}},
     0},
    {"VcdNtsc",
     "-i IN -ac 2 -ar 44100 -b:a 224000 -acodec mp2 -b:v 1150000 -vcodec mpeg1video -s 352x240 -r 29.97 -g 18 "
     "-maxrate 1150000 -minrate 1150000 -bufsize 327680 -packetsize 2324 -muxrate 1411200 -f vcd OUT",
     "vcd.mpg",
     {{"format.format_name", "mpeg"},
      {"video.codec_name", "mpeg1video"},
      {"video.width", "352"},
      {"video.height", "240"},
      {"video.r_frame_rate", "30000/1001"},
      {"audio.codec_name", "mp2"},
      {"audio.sample_rate", "44100"}},
     0},
    {"DvPal",
     "-i IN -ac 2 -ar 48000 -s 720x576 -r 25.00 -f dv OUT",
     "pal.dv",
     {{"format.format_name", "dv"},
      {"video.codec_name", "dvvideo"},
      {"video.width", "720"},
      {"video.height", "576"},
      {"video.pix_fmt", "yuv420p"},
      {"audio.codec_name", "pcm_s16le"},
      {"audio.sample_rate", "48000"}},
     2.0},
    {"DvNtsc",
     "-i IN -ac 2 -ar 48000 -s 720x480 -r 29.97 -f dv OUT",
     "ntsc.dv",
     {{"format.format_name", "dv"},
      {"video.codec_name", "dvvideo"},
      {"video.height", "480"},
      {"video.pix_fmt", "yuv411p"},
      {"video.r_frame_rate", "30000/1001"}},
     0},
    {"StreamCopyRemux",
     "-i IN -c:v copy -c:a copy OUT",
     "copy.mp4",
     {{"format.nb_streams", "2"},
      {"streams.stream.0.codec_name", "h264"},
      {"streams.stream.0.width", "320"},
      {"streams.stream.1.codec_name", "aac"},
      {"streams.stream.1.sample_rate", "44100"}},
     2.0},
    {"AudioOnlyMp3",
     "-i IN -vn -acodec libmp3lame -b:a 128000 OUT",
     "audio.mp3",
     {{"format.format_name", "mp3"}, {"format.nb_streams", "1"}, {"streams.stream.0.codec_name", "mp3"}},
     2.09}, // the encoder's delay and padding, as with the ffmpeg tool
    {"AudioOnlyAac",
     "-i IN -vn -acodec aac -ar 48000 OUT",
     "audio.m4a",
     {{"format.nb_streams", "1"}, {"streams.stream.0.codec_name", "aac"}, {"streams.stream.0.sample_rate", "48000"}},
     2.0},
    {"InputCut",
     "-ss 00:00:00.5 -t 1 -i IN -an -vcodec libx264 -preset ultrafast OUT",
     "incut.mp4",
     {{"streams.stream.0.nb_frames", "25"}},
     1.0},
    {"OutputCut", "-i IN -ss 0.5 -t 1 -vcodec mpeg4 -acodec aac OUT", "outcut.mkv", {{"format.nb_streams", "2"}}, 1.0},
    // The input range ends copied packets too (which start at the key frame before -ss, 0.454 s earlier, as
    // with the ffmpeg tool), and audio sent through a graph.
    {"InputCutCopy",
     "-ss 0.5 -t 1 -i IN -map 0:v -map 0:a:0 -c copy OUT",
     "incutcopy.mkv",
     {{"format.nb_streams", "2"}, {"video.codec_name", "h264"}},
     1.48},
    {"InputCutAudio", "-t 1 -i IN -vn -acodec pcm_s16le OUT", "incut.wav", {{"format.nb_streams", "1"}}, 1.0},
    // A rate forced on the input is the output's rate too: 50 pictures at 50 per second.
    {"InputRate",
     "-r 50 -i IN -an -vcodec mpeg4 OUT",
     "inrate.mp4",
     {{"streams.stream.0.r_frame_rate", "50/1"}, {"streams.stream.0.nb_frames", "50"}},
     1.0},
    {"SimpleFilters",
     "-i IN -vf scale=100:80,hflip -af volume=0.5 -vcodec mpeg4 -acodec mp2 OUT",
     "filters.avi",
     {{"streams.stream.0.width", "100"}, {"streams.stream.0.height", "80"}, {"streams.stream.1.codec_name", "mp2"}},
     2.0},
    {"MapSecondAudio",
     "-i IN -map 0:v -map 0:a:1 -vcodec mpeg4 -acodec aac OUT",
     "map.mkv",
     {{"format.nb_streams", "2"}, {"streams.stream.1.sample_rate", "22050"}},
     0},
    {"Metadata",
     "-i IN -metadata title=Hello\\nartist=Somebody\\n -c copy -map 0:v -map 0:a:0 OUT",
     "meta.mp4",
     {{"format.tags.title", "Hello"}, {"format.tags.artist", "Somebody"}},
     2.0},
    {"ComplexFilter",
     "-i IN -filter_complex [0:v]split[a][b];[a][b]hstack[v] -map [v] -map 0:a:0 -vcodec libx264 -preset ultrafast "
     "-acodec aac OUT",
     "complex.mp4",
     {{"streams.stream.0.width", "640"}, {"streams.stream.0.height", "240"}, {"streams.stream.1.codec_name", "aac"}},
     2.0},
    // The MPEG disc formats in both norms, as the disc profiles write them.
    {"DvdNtsc",
     "-i IN -ac 2 -ar 48000 -b:a 448000 -acodec ac3 -b:v 6000000 -vcodec mpeg2video -s 720x480 -r 29.97 -g 18 "
     "-maxrate 9000000 -minrate 0 -bufsize 1835008 -packetsize 2048 -muxrate 10080000 -f dvd OUT",
     "dvdntsc.vob",
     {{"format.format_name", "mpeg"},
      {"video.codec_name", "mpeg2video"},
      {"video.width", "720"},
      {"video.height", "480"},
      {"video.r_frame_rate", "30000/1001"},
      {"audio.codec_name", "ac3"}},
     0},
    {"VcdPal",
     "-i IN -ac 2 -ar 44100 -b:a 224000 -acodec mp2 -b:v 1150000 -vcodec mpeg1video -s 352x288 -r 25.00 -g 15 "
     "-maxrate 1150000 -minrate 1150000 -bufsize 327680 -packetsize 2324 -muxrate 1411200 -f vcd OUT",
     "vcdpal.mpg",
     {{"format.format_name", "mpeg"},
      {"video.codec_name", "mpeg1video"},
      {"video.width", "352"},
      {"video.height", "288"},
      {"video.r_frame_rate", "25/1"},
      {"audio.codec_name", "mp2"}},
     0},
    {"SvcdPal",
     "-i IN -ar 44100 -b:a 224000 -acodec mp2 -b:v 2040000 -vcodec mpeg2video -s 480x576 -r 25.00 -g 15 "
     "-maxrate 2516000 -minrate 0 -bufsize 1835008 -scan_offset 1 -packetsize 2324 -f svcd OUT",
     "svcdpal.mpg",
     {{"format.format_name", "mpeg"},
      {"video.codec_name", "mpeg2video"},
      {"video.width", "480"},
      {"video.height", "576"},
      {"video.r_frame_rate", "25/1"},
      {"audio.codec_name", "mp2"},
      {"audio.sample_rate", "44100"}},
     0},
    {"SvcdNtsc",
     "-i IN -ar 44100 -b:a 224000 -acodec mp2 -b:v 2040000 -vcodec mpeg2video -s 480x480 -r 29.97 -g 18 "
     "-maxrate 2516000 -minrate 0 -bufsize 1835008 -scan_offset 1 -packetsize 2324 -f svcd OUT",
     "svcdntsc.mpg",
     {{"format.format_name", "mpeg"},
      {"video.codec_name", "mpeg2video"},
      {"video.width", "480"},
      {"video.height", "480"},
      {"video.r_frame_rate", "30000/1001"},
      {"audio.codec_name", "mp2"}},
     0},
    // -target expands to the whole standard; without a prefix the norm comes from the input's 25 fps.
    {"TargetNtscDvd",
     "-i IN -target ntsc-dvd OUT",
     "target.vob",
     {{"format.format_name", "mpeg"},
      {"video.codec_name", "mpeg2video"},
      {"video.width", "720"},
      {"video.height", "480"},
      {"video.r_frame_rate", "30000/1001"},
      {"audio.codec_name", "ac3"},
      {"audio.sample_rate", "48000"}},
     0},
    {"TargetFilmVcd",
     "-i IN -target film-vcd OUT",
     "target.mpg",
     {{"video.codec_name", "mpeg1video"},
      {"video.width", "352"},
      {"video.height", "240"},
      {"video.r_frame_rate", "24000/1001"},
      {"audio.codec_name", "mp2"},
      {"audio.sample_rate", "44100"},
      {"audio.channels", "2"}},
     0},
    {"TargetGuessedSvcd",
     "-i IN -target svcd -b:v 1500000 OUT",
     "target.svcd.mpg",
     {{"video.codec_name", "mpeg2video"},
      {"video.width", "480"},
      {"video.height", "576"},
      {"video.r_frame_rate", "25/1"}},
     0},
    {"TargetPalDv",
     "-i IN -target pal-dv OUT",
     "target.dv",
     {{"format.format_name", "dv"},
      {"video.codec_name", "dvvideo"},
      {"video.height", "576"},
      {"video.pix_fmt", "yuv420p"},
      {"audio.codec_name", "pcm_s16le"},
      {"audio.sample_rate", "48000"}},
     2.0},
    // Timing options.
    // The input's first audio packet is at 0.023 s, so the shifted output starts at 1.023 s (as with the
    // ffmpeg tool).
    {"InputOffset",
     "-itsoffset 1 -i IN -c copy OUT",
     "offset.mkv",
     {{"format.start_time", "1.023000"}, {"format.nb_streams", "2"}},
     0},
    {"CopyTimestamps",
     "-copyts -ss 1 -i IN -an -vcodec mpeg4 OUT",
     "copyts.mkv",
     {{"format.start_time", "1.000000"}},
     2.04}, // Matroska gives the end time as the duration
    // A pass lasts until the end of the input's last packet (2.04 s here), as with the ffmpeg tool.
    {"StreamLoop",
     "-stream_loop 1 -i IN -an -vcodec libx264 -preset ultrafast OUT",
     "loop.mp4",
     {{"streams.stream.0.nb_frames", "101"}},
     4.04},
    // Every other picture selected: the constant rate repeats pictures, the kept timing does not.
    {"ConstantRateByDefault",
     "-i IN -an -vf select=not(mod(n\\,2)) -vcodec mpeg4 OUT",
     "cfr.mp4",
     {{"streams.stream.0.nb_frames", "50"}},
     2.0},
    {"FpsModePassthrough",
     "-i IN -an -vf select=not(mod(n\\,2)) -fps_mode:v passthrough -vcodec mpeg4 OUT",
     "passthrough.mp4",
     {{"streams.stream.0.nb_frames", "25"}},
     0},
    {"VsyncVfr",
     "-vsync vfr -i IN -an -vf select=not(mod(n\\,2)) -vcodec mpeg4 OUT",
     "vfr.mp4",
     {{"streams.stream.0.nb_frames", "25"}},
     0},
    {"FilterComplexScript",
     "-i IN -filter_complex_script SCRIPT -map [v] -vcodec mpeg4 OUT",
     "script.mp4",
     {{"format.nb_streams", "1"}, {"streams.stream.0.width", "320"}, {"streams.stream.0.height", "480"}},
     2.0},
    // Two complex graphs chained by labels, for video and audio: the same file as one graph would give.
    {"ChainedComplexGraphs",
     "-i IN -filter_complex [0:v]scale=160:120[small];[0:a:0]volume=0.5[quiet] "
     "-filter_complex [small]split[a][b];[a][b]hstack[v];[quiet]aresample=22050[aout] "
     "-map [v] -map [aout] -vcodec mpeg4 -acodec aac OUT",
     "chained.mkv",
     {{"format.nb_streams", "2"}, {"video.width", "320"}, {"video.height", "120"}, {"audio.sample_rate", "22050"}},
     2.09}, // the AAC encoder's padding at 22.05 kHz, as with one graph holding both chains
    {"CopyWithBitstreamFilter",
     "-i IN -an -c:v copy -bsf:v h264_mp4toannexb -f mpegts OUT",
     "bsf.ts",
     {{"format.format_name", "mpegts"}, {"streams.stream.0.codec_name", "h264"}},
     0},
};

INSTANTIATE_TEST_SUITE_P(Jobs, EngineMainConvert, ::testing::ValuesIn(kJobs),
                         [](const ::testing::TestParamInfo<Job> &i) { return std::string(i.param.name); });

} // namespace

namespace {

// A fixed quality scale reaches the encoder: the finest scale gives a much larger file than the coarsest.
// Encoders of 4:2:0 formats refuse odd sizes: without an asked-for size the picture is scaled to the even
// size below it, and the log says so; an asked-for odd size keeps the encoder's error.
TEST(EngineMainOddSize, ScaledToEvenUnlessTheSizeWasAskedFor)
{
    TempDir dir;
    const std::string in = dir.File("odd.mkv");
    ASSERT_TRUE(make_media("-f lavfi -i testsrc2=s=160x120:r=25:d=0.4 -vf scale=161:121 -c:v ffv1 '" + in + "'"));
    ASSERT_EQ(probe(in)["video.width"], "161") << "the fixture is not of odd size";
    struct Case {
        const char *out;
        std::vector<std::string> extra;
        const char *size; // expected "WxH", "" when the conversion must fail
    };
    const Case cases[] = {
        {"x264.mkv", {}, "160x120"},
        {"mpeg4.avi", {"-c:v", "mpeg4"}, "160x120"},
        {"ffv1.mkv", {"-c:v", "ffv1"}, "161x121"},
        {"asked.mkv", {"-s", "161x121"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        EngineRun run;
        run.args = {"-i", in};
        run.args.insert(run.args.end(), c.extra.begin(), c.extra.end());
        run.args.push_back(dir.File(c.out));
        ErrorLog log(AV_LOG_WARNING);
        const int result = run.run();
        if (!*c.size) {
            EXPECT_NE(result, 0);
            continue;
        }
        ASSERT_EQ(result, 0) << log.text();
        auto m = probe(dir.File(c.out));
        EXPECT_EQ(m["video.width"] + "x" + m["video.height"], c.size);
        const bool scaled = std::string(c.size) != "161x121";
        EXPECT_EQ(log.text().find("scaled to 160x120") != std::string::npos, scaled) << log.text();
    }
}

TEST(EngineMainQuality, QualityScaleSetsTheEncodersQuantiser)
{
    EngineMainFixture &fx = EngineMainFixture::get();
    ASSERT_FALSE(fx.input.empty()) << "fixture could not be made";
    std::uintmax_t sizes[2] = {0, 0};
    const char *spellings[2][2] = {{"-q:v", "2"}, {"-qscale", "31"}};
    for (int i = 0; i < 2; i++) {
        const std::string out = fx.dir.File("q" + std::to_string(i) + ".avi");
        EngineRun run;
        run.args = {"-i", fx.input, "-an", "-vcodec", "mpeg4", spellings[i][0], spellings[i][1], out};
        ErrorLog log;
        ASSERT_EQ(run.run(), 0) << log.text();
        sizes[i] = std::filesystem::file_size(out);
    }
    EXPECT_GT(sizes[0], 3 * sizes[1]) << "q 2: " << sizes[0] << " bytes, q 31: " << sizes[1] << " bytes";
}

} // namespace

namespace {

// A picture stored sideways with a display matrix is turned upright when re-encoded, and keeps its
// matrix when copied.
TEST(EngineMainRotation, UprightWhenEncodedMatrixKeptWhenCopied)
{
    TempDir dir;
    const std::string plain = dir.File("plain.mp4"), in = dir.File("rotated.mp4");
    ASSERT_TRUE(make_media("-f lavfi -i testsrc2=s=96x64:r=25:d=0.4 -c:v libx264 -preset ultrafast '" + plain + "'"));
    ASSERT_TRUE(make_media("-i '" + plain + "' -c copy -metadata:s:v:0 rotate=90 '" + in + "'"));
    ASSERT_EQ(probe(in).at("video.width"), "96");
    struct Case {
        std::vector<std::string> args;
        const char *width, *height;
        bool matrix;
    } cases[] = {
        {{"-i", in, "-vcodec", "mpeg4", dir.File("upright.mp4")}, "64", "96", false},
        {{"-i", in, "-c:v", "copy", dir.File("copied.mp4")}, "96", "64", true},
        {{"-noautorotate", "-i", in, "-vcodec", "mpeg4", dir.File("asis.mkv")}, "96", "64", false},
    };
    for (const Case &c : cases) {
        EngineRun run;
        run.args = c.args;
        ErrorLog log;
        ASSERT_EQ(run.run(), 0) << log.text();
        const auto info = probe(c.args.back());
        EXPECT_EQ(info.at("video.width"), c.width) << c.args.back();
        EXPECT_EQ(info.at("video.height"), c.height) << c.args.back();
        EXPECT_EQ(info.count("video.side_data_list.side_data.0.rotation") == 1, c.matrix) << c.args.back();
    }
}

} // namespace

namespace {

// Text subtitles are copied where the container takes them and re-encoded where it asks for another
// text codec; -sn drops them.
TEST(EngineMainSubtitles, CopiedEncodedOrDropped)
{
    TempDir dir;
    const std::string srt = dir.File("subs.srt"), video = dir.File("v.mkv");
    std::ofstream(srt) << "1\n00:00:00,200 --> 00:00:01,000\nHello\n\n2\n00:00:01,200 --> 00:00:01,800\nWorld\n";
    ASSERT_TRUE(make_media("-f lavfi -i testsrc2=s=96x64:r=25:d=2 -c:v mpeg4 '" + video + "'"));
    struct Case {
        std::vector<std::string> extra;
        const char *output, *codec; // codec "" = no subtitle stream expected
    } cases[] = {
        {{"-c:v", "copy"}, "copied.mkv", "subrip"},
        {{"-c:v", "copy", "-scodec", "mov_text"}, "encoded.mp4", "mov_text"},
        {{"-c:v", "copy", "-scodec", "ass"}, "encoded.mkv", "ass"},
        {{"-c:v", "copy", "-sn"}, "dropped.mkv", ""},
    };
    for (const Case &c : cases) {
        EngineRun run;
        run.args = {"-i", video, "-i", srt};
        run.args.insert(run.args.end(), c.extra.begin(), c.extra.end());
        run.args.push_back(dir.File(c.output));
        ErrorLog log;
        ASSERT_EQ(run.run(), 0) << c.output << ": " << log.text();
        const auto info = probe(dir.File(c.output));
        EXPECT_EQ(info.count("subtitle.codec_name") ? info.at("subtitle.codec_name") : "", c.codec) << c.output;
        EXPECT_EQ(info.at("video.codec_name"), "mpeg4") << c.output;
    }
}

} // namespace

namespace {

// Input-side options reach the demuxer: the engine's own spellings (-s, -pix_fmt, -r before -i) and the
// demuxer's option names passed through by name.
TEST(EngineMainInputOptions, RawVideoDescribedOnTheCommandLine)
{
    TempDir dir;
    const std::string raw = dir.File("frames.yuv");
    ASSERT_TRUE(make_media("-f lavfi -i testsrc2=s=64x48:r=25:d=1 -f rawvideo -pix_fmt yuv420p '" + raw + "'"));
    const std::vector<std::vector<std::string>> spellings = {
        {"-f", "rawvideo", "-s", "64x48", "-pix_fmt", "yuv420p", "-r", "10"},
        {"-f", "rawvideo", "-video_size", "64x48", "-pixel_format", "yuv420p", "-framerate", "10"},
    };
    int n = 0;
    for (const auto &input_options : spellings) {
        EngineRun run;
        run.args = input_options;
        const std::string out = dir.File("out" + std::to_string(n++) + ".mkv");
        for (const char *a : {"-i", raw.c_str(), "-vcodec", "mpeg4", out.c_str()})
            run.args.push_back(a);
        ErrorLog log;
        ASSERT_EQ(run.run(), 0) << log.text();
        const auto info = probe(out);
        EXPECT_EQ(info.at("video.width"), "64") << out;
        EXPECT_EQ(info.at("video.height"), "48") << out;
        EXPECT_EQ(info.at("video.r_frame_rate"), "10/1") << out;
        // 25 pictures at 10 per second.
        EXPECT_NEAR(std::atof(info.at("format.duration").c_str()), 2.5, 0.1) << out;
    }
}

} // namespace

namespace {

// Chapters of the input are kept (shifted by a start position) unless -map_chapters -1 is given.
TEST(EngineMainChapters, KeptShiftedOrLeftOut)
{
    TempDir dir;
    const std::string meta = dir.File("meta.txt"), in = dir.File("chapters.mkv");
    std::ofstream(meta) << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Two\n";
    ASSERT_TRUE(make_media("-f lavfi -i testsrc2=s=64x48:r=25:d=2 -i '" + meta +
                           "' -map 0 -map_chapters 1 "
                           "-c:v mpeg4 '" +
                           in + "'"));
    struct Case {
        std::vector<std::string> args;
        std::vector<double> starts;
    } cases[] = {
        {{"-i", in, "-c", "copy", dir.File("kept.mkv")}, {0.0, 1.0}},
        {{"-ss", "0.5", "-i", in, "-vcodec", "mpeg4", dir.File("shifted.mkv")}, {0.0, 0.5}},
        {{"-i", in, "-map_chapters", "-1", "-c", "copy", dir.File("none.mkv")}, {}},
    };
    for (const Case &c : cases) {
        EngineRun run;
        run.args = c.args;
        ErrorLog log;
        ASSERT_EQ(run.run(), 0) << log.text();
        const std::vector<double> starts = chapter_starts(c.args.back());
        ASSERT_EQ(starts.size(), c.starts.size()) << c.args.back();
        for (size_t i = 0; i < starts.size(); i++)
            EXPECT_NEAR(starts[i], c.starts[i], 0.001) << c.args.back();
    }
}

} // namespace
