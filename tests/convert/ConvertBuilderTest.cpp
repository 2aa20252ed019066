// The command builder: which arguments the option model produces, in which order.
#include "binding/AVHelpers.h"
#include "convert/TAVConverter.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "platform/TStringList.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

using namespace quorvex;

namespace {

using Args = std::vector<std::string>;

// The arguments the engine gets for a command text: cut at single blanks with quotes grouping, blank
// items dropped (what the worker does).
Args Cut(const std::string& command) {
    // Split is called with true as its last argument. Quotes group the text, and the expected
    // lists show the quote marks themselves are removed, so "\"in put.avi\"" arrives as in
    // put.avi.
    TStringList items;
    Split(' ', command, items, true);
    Args args;
    for (int i = 0; i < items.Count(); ++i) {
        // MakeCmd pads every part with blanks, as in " -t 214 -i \"in.avi\" \"out.mp4\" ", with
        // blanks at the start, at the end and doubled between parts. Cutting at single blanks
        // therefore yields empty items that must be skipped, and an item made only of blanks is
        // dropped as well.
        if (!Trim(items[i]).empty()) {
            args.push_back(items[i]);
        }
    }
    return args;
}

// One row of the EdgeCases table. name labels a failure, setup changes a fresh converter that
// already holds in.avi and out.mp4, and expected is the argument list after Cut.
struct Case {
    const char* name;
    std::function<void(TAVConverter&)> setup;
    Args expected;
};

class ConvertBuilder : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so O binds to a converter that is already
    // built. Declaring O first would bind it to an object not yet constructed.
    TAVConverter converter{nullptr};
    TAVConvertOptions& O = converter.ConvertOptions();
};

} // namespace

// The fixed output order is inputs first, then audio (-ac, -ar, -b:a, -acodec), then video (-b:v,
// -vcodec, -s, -r), then -f and last the output name. The order of the setter calls does not
// affect it.
TEST_F(ConvertBuilder, WorkedExampleOneFileToMp4) {
    converter.InputFiles().Add("in put.avi");
    converter.OutputFiles().Add("out.mp4");
    O.AudioOptions().SetAudioChannels(2);
    O.AudioOptions().SetAudioSampleRate(44100);
    O.AudioOptions().SetBitrate(224000);
    O.AudioOptions().SetAudioCodecName("aac");
    O.VideoOptions().SetVideoCodecName("libx264");
    O.VideoOptions().SetFrameWidth(640);
    O.VideoOptions().SetFrameHeight(360);
    O.VideoOptions().SetBitrate(1000000);
    // A whole frame rate still gets two decimals, so 25/1 is written as "25.00".
    O.VideoOptions().SetFrameRate(TRational(25, 1));
    O.SetOutputFormat("mp4");
    // A zero recording time removes the -t that a new converter otherwise writes (-t 214 in
    // NewConverterTextIsExact).
    O.SetRecordingTime(0);
    const Args expected{"-i",     "in put.avi", "-ac", "2",     "-ar",     "44100",   "-b:a",
                        "224000", "-acodec",    "aac", "-b:v",  "1000000", "-vcodec", "libx264",
                        "-s",     "640x360",    "-r",  "25.00", "-f",      "mp4",     "out.mp4"};
    EXPECT_EQ(Cut(converter.MakeCmd()), expected);
}

// The -t limit, the input format and the input options all come before -i. Each "name=value" input
// option becomes -name value, so "video_size=640x480" yields -video_size 640x480.
TEST_F(ConvertBuilder, WorkedExampleDesktopCaptureToLive) {
    converter.InputFiles().Add("desktop");
    O.InputFormats().Add("gdigrab");
    O.InputOptions().Add("show_region=1");
    O.InputOptions().Add("video_size=640x480");
    // sfS16 is written as s16 and placed after -ac and -ar.
    O.AudioOptions().SetAudioSampleFmt(sfS16);
    O.AudioOptions().SetAudioChannels(2);
    O.AudioOptions().SetAudioSampleRate(44100);
    O.SetOutputFormat("live");
    // Adding the output file after the options changes nothing in the order.
    converter.OutputFiles().Add("record.mp4");
    const Args expected{"-t",  "214",         "-f",      "gdigrab",   "-show_region",
                        "1",   "-video_size", "640x480", "-i",        "desktop",
                        "-ac", "2",           "-ar",     "44100",     "-sample_fmt",
                        "s16", "-f",          "live",    "record.mp4"};
    EXPECT_EQ(Cut(converter.MakeCmd()), expected);
}

// Checks the raw text before Cut: file names are quoted, and the string starts and ends with a
// blank.
TEST_F(ConvertBuilder, NewConverterTextIsExact) {
    converter.InputFiles().Add("in.avi");
    converter.OutputFiles().Add("out.mp4");
    EXPECT_EQ(converter.MakeCmd(), " -t 214 -i \"in.avi\" \"out.mp4\" ");
}

TEST_F(ConvertBuilder, EdgeCases) {
    // Each row starts from a converter with the default recording time, so -t 214 appears unless
    // the row sets the time to zero.
    const Case cases[] = {
        {"threads 4",
         [](TAVConverter& c) { c.ConvertOptions().SetThreadCount(4); },
         {"-t", "214", "-threads", "4", "-i", "in.avi", "out.mp4"}},
        {"ntsc rate and 4:3 aspect",
         [](TAVConverter& c) {
             // 30000/1001 is about 29.97003 and is written with two decimals as 29.97. The aspect
             // 4/3 becomes 1.33 and sits after -i, before -r.
             c.ConvertOptions().VideoOptions().SetFrameRate(TRational(30000, 1001));
             c.ConvertOptions().VideoOptions().SetFrameAspectRatio(4.0f / 3.0f);
         },
         {"-t", "214", "-i", "in.avi", "-aspect", "1.33", "-r", "29.97", "out.mp4"}},
        {"start time and no limit",
         [](TAVConverter& c) {
             // 90500000 µs is 90.5 s. The expected 00:01:30 shows that the half second is dropped
             // in the hh:mm:ss form.
             c.ConvertOptions().SetStartTime(90500000);
             c.ConvertOptions().SetRecordingTime(0);
         },
         {"-ss", "00:01:30", "-i", "in.avi", "out.mp4"}},
        {"start time hours wrap within a day",
         [](TAVConverter& c) {
             // This is 26 h plus 999600 µs. The hours wrap to 02, and the 0.9996 s remainder is
             // expected as a whole second, giving 02:00:01.
             c.ConvertOptions().SetStartTime(26LL * 3600 * 1000000 + 999600);
             c.ConvertOptions().SetRecordingTime(0);
         },
         {"-ss", "02:00:01", "-i", "in.avi", "out.mp4"}},
        {"input frame rate and two inputs",
         [](TAVConverter& c) {
             // The input frame rate and the input options go before every -i, so with two inputs
             // -loop 1 appears twice. 1999999 µs is written as -t 1.
             c.ConvertOptions().VideoOptions().SetInputFrameRate(TRational(25, 1));
             c.ConvertOptions().InputOptions().Add("loop=1");
             c.InputFiles().Add("b.wav");
             c.ConvertOptions().SetRecordingTime(1999999);
         },
         {"-t", "1", "-r", "25.00", "-loop", "1", "-i", "in.avi", "-loop", "1", "-i", "b.wav", "out.mp4"}},
        {"filters, maps, metadata",
         [](TAVConverter& c) {
             TAVConvertOptions& o = c.ConvertOptions();
             o.SetRecordingTime(0);
             // Filter texts lose their outer blanks but keep inner ones. Complex filter lines are
             // trimmed and joined with a newline into one argument. The blank-only audio bitstream
             // filter produces no -bsf:a.
             o.FilterOptions().SetVideoFilters("  scale=320:240, hflip ");
             o.FilterOptions().SetAudioFilters("volume=0.5");
             o.FilterOptions().ComplexFilters().Add("  [0:v]split[a][b];");
             o.FilterOptions().ComplexFilters().Add("[a][b]hstack[v]  ");
             o.FilterOptions().SetVideoBitstreamFilters("h264_mp4toannexb");
             o.FilterOptions().SetAudioBitstreamFilters(" ");
             // Each map and each metadata line becomes its own -map or -metadata switch, in
             // insertion order, and "title=My Title" stays one argument.
             o.StreamMaps().Add("[v]");
             o.StreamMaps().Add("0:a");
             o.MetaData().Add("title=My Title");
             o.MetaData().Add("artist=me");
         },
         {"-i", "in.avi", "-vf", "scale=320:240, hflip", "-af", "volume=0.5", "-filter_complex",
          "[0:v]split[a][b];\n[a][b]hstack[v]", "-bsf:v", "h264_mp4toannexb", "-map", "[v]", "-map", "0:a",
          "-metadata", "title=My Title", "-metadata", "artist=me", "out.mp4"}},
        {"every switch of the output block, in order",
         [](TAVConverter& c) {
             TAVConvertOptions& o = c.ConvertOptions();
             o.SetRecordingTime(0);
             // The expected output block order is -sample_fmt, -an, -c:a copy, -vn, -pix_fmt, -c:v
             // copy, -sn, -scodec, the advanced options, then -f. A disable flag and a stream copy
             // flag are both written even when set together.
             o.AudioOptions().SetAudioSampleFmt(sfFLT);
             o.AudioOptions().SetAudioDisable(true);
             o.AudioOptions().SetAudioStreamCopy(true);
             o.VideoOptions().SetVideoDisable(true);
             o.VideoOptions().SetPixFormat("yuv420p");
             o.VideoOptions().SetVideoStreamCopy(true);
             o.SubtitleOptions().SetSubtitleDisable(true);
             o.SubtitleOptions().SetSubtitleCodecName("mov_text");
             o.SetAdvancedOption("preset", "fast");
             o.SetOutputFormat("matroska");
         },
         {"-i",       "in.avi",   "-sample_fmt", "flt",  "-an",      "-c:a",   "copy",
          "-vn",      "-pix_fmt", "yuv420p",     "-c:v", "copy",     "-sn",    "-scodec",
          "mov_text", "-preset",  "fast",        "-f",   "matroska", "out.mp4"}},
        {"two outputs get two whole blocks",
         [](TAVConverter& c) {
             c.ConvertOptions().SetRecordingTime(0);
             c.ConvertOptions().AudioOptions().SetAudioCodecName("mp2");
             // The whole output block, codecs included, is repeated before each output file.
             c.OutputFiles().Add("second.mpg");
         },
         {"-i", "in.avi", "-acodec", "mp2", "out.mp4", "-acodec", "mp2", "second.mpg"}},
        {"names with quotes and blanks stay one argument",
         [](TAVConverter& c) {
             c.ConvertOptions().SetRecordingTime(0);
             // Inner quotes in a name survive MakeCmd and Cut as part of one argument.
             c.InputFiles().Set(0, "my \"best\" clip.avi");
         },
         {"-i", "my \"best\" clip.avi", "out.mp4"}},
        {"no output file, no output block",
         [](TAVConverter& c) {
             c.ConvertOptions().SetRecordingTime(0);
             c.ConvertOptions().AudioOptions().SetAudioChannels(2);
             // With no output file the output block is not written at all, even though audio
             // channels were set.
             c.OutputFiles().Clear();
         },
         {"-i", "in.avi"}},
    };
    for (const Case& c : cases) {
        // A new converter per row keeps one row's settings out of the next; the fixture's
        // converter is not used in this loop.
        TAVConverter conv(nullptr);
        conv.InputFiles().Add("in.avi");
        conv.OutputFiles().Add("out.mp4");
        c.setup(conv);
        EXPECT_EQ(Cut(conv.MakeCmd()), c.expected) << c.name;
    }
}

// With ExactTimes the start and the length reach the engine to the microsecond; without it, the
// whole-second form stays as it was.
TEST_F(ConvertBuilder, ExactTimesKeepFractions) {
    struct TimeCase {
        bool exact;
        std::int64_t start;
        std::int64_t length;
        Args expected;
    };
    // Exact times print seconds with six decimals; a zero start gives no -ss and a zero length
    // gives no -t. Without exact times, a 1.5 s start reads 00:00:01 and a 0.5 s length reads 0.
    const TimeCase cases[] = {
        {true, 1500000, 500000, {"-ss", "1.500000", "-t", "0.500000", "-i", "in.avi", "out.mp4"}},
        {true, 0, 1500000, {"-t", "1.500000", "-i", "in.avi", "out.mp4"}},
        {true, 93600250000, 0, {"-ss", "93600.250000", "-i", "in.avi", "out.mp4"}}, // 26 h: no wrap at a day
        {true, 1, 214748364, {"-ss", "0.000001", "-t", "214.748364", "-i", "in.avi", "out.mp4"}},
        {false, 1500000, 500000, {"-ss", "00:00:01", "-t", "0", "-i", "in.avi", "out.mp4"}},
    };
    for (const TimeCase& c : cases) {
        TAVConverter conv(nullptr);
        conv.InputFiles().Add("in.avi");
        conv.OutputFiles().Add("out.mp4");
        conv.ConvertOptions().SetExactTimes(c.exact);
        conv.ConvertOptions().SetStartTime(c.start);
        conv.ConvertOptions().SetRecordingTime(c.length);
        EXPECT_EQ(Cut(conv.MakeCmd()), c.expected) << c.exact << " " << c.start << " " << c.length;
    }
    // Assign carries the choice along.
    TAVConvertOptions copy;
    O.SetExactTimes(true);
    // Assign copies the ExactTimes flag, and a freshly built options object starts with the flag
    // off.
    copy.Assign(O);
    EXPECT_TRUE(copy.ExactTimes());
    EXPECT_FALSE(TAVConvertOptions().ExactTimes());
}

TEST_F(ConvertBuilder, DecimalSeparatorIgnoresLocale) {
    const char* chosen = nullptr;
    // setlocale returns null for a locale that is not installed, so the first name that exists is
    // kept.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) {
            chosen = name;
            break;
        }
    }
    if (!chosen) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    converter.InputFiles().Add("in.avi");
    converter.OutputFiles().Add("out.mp4");
    // Under a comma locale, C formatting of this rate would give 29,97; the command must still
    // contain 29.97.
    O.VideoOptions().SetFrameRate(TRational(30000, 1001));
    const std::string cmd = converter.MakeCmd();
    // The C locale is restored before the check, so a failure here does not leave later tests
    // running under the comma locale.
    std::setlocale(LC_ALL, "C");
    EXPECT_NE(cmd.find(" -r 29.97 "), std::string::npos) << cmd << " under " << chosen;
}

TEST_F(ConvertBuilder, InputFormatCountMustMatchInputs) {
    converter.InputFiles().Add("a.avi");
    converter.InputFiles().Add("b.avi");
    // With two inputs and one input format, MakeCmd throws Exception with this text. An empty
    // format list is accepted, as the other tests show.
    O.InputFormats().Add("avi");
    try {
        (void)converter.MakeCmd();
        // Reached only if MakeCmd returned normally.
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Input Formats count not equal to input files count");
    }
}

TEST_F(ConvertBuilder, MakeOptionsWritesEveryLine) {
    TStringList list;
    // An empty list gives an empty string. Each "name=value" line becomes " -name value ", split
    // at the first '=', so "x264-params=a=b" keeps a=b as the value, and neighbouring entries meet
    // with two blanks.
    EXPECT_EQ(TAVConverter::MakeOptions(list), "");
    list.Add("g=15");
    list.Add("x264-params=a=b");
    EXPECT_EQ(TAVConverter::MakeOptions(list), " -g 15  -x264-params a=b ");
}
