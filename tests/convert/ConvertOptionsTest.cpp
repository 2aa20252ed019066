/*
 * Checks the conversion option groups on their own. It covers their starting values, the guarded
 * writers for sample format and recording time, and name=value editing of the advanced and input
 * option lists. It also covers deep copying through Assign and when a rational frame rate counts
 * as set. Each test builds new objects and reads results back through the public accessors, so the
 * tests share no state.
 */
#include "convert/TAVConvertOptions.h"

#include <gtest/gtest.h>

using namespace quorvex;

// A new option set holds one thread, the 214748364 recording window, no start offset, automatic
// sample format, and empty codec, format and lists. The five lists are summed, so a stray entry in
// any of them fails the single check.
TEST(ConvertOptions, NewOptionSetHasInitialValues) {
    TAVConvertOptions o;
    EXPECT_EQ(o.ThreadCount(), 1);
    EXPECT_EQ(o.RecordingTime(), 214748364);
    EXPECT_EQ(o.StartTime(), 0);
    EXPECT_EQ(o.AudioOptions().AudioSampleFmt(), sfAuto);
    EXPECT_EQ(o.AudioOptions().Bitrate(), 0);
    EXPECT_TRUE(o.AudioOptions().AudioCodecName().empty());
    EXPECT_EQ(o.VideoOptions().FrameWidth(), 0);
    EXPECT_FALSE(o.VideoOptions().FrameRate().IsSet());
    EXPECT_FALSE(o.VideoOptions().InputFrameRate().IsSet());
    EXPECT_EQ(o.VideoOptions().FrameAspectRatio(), 0.0f);
    EXPECT_FALSE(o.SubtitleOptions().SubtitleDisable());
    EXPECT_EQ(o.FilterOptions().ComplexFilters().Count(), 0);
    EXPECT_EQ(o.OutputOptions().Count() + o.InputOptions().Count() + o.InputFormats().Count() +
                  o.StreamMaps().Count() + o.MetaData().Count(),
              0);
    EXPECT_TRUE(o.OutputFormat().empty());
}

// Once a concrete sample format is stored, writing sfAuto is ignored, whether written directly or
// copied by Assign from a default source. Another concrete format still replaces it, as sfS16
// followed by sfDBL shows.
TEST(ConvertOptions, SampleFormatNeverReturnsToAuto) {
    TAudioOptions a;
    a.SetAudioSampleFmt(sfS16);
    a.SetAudioSampleFmt(sfAuto);
    EXPECT_EQ(a.AudioSampleFmt(), sfS16);
    TAudioOptions autoSource;
    a.Assign(autoSource);
    EXPECT_EQ(a.AudioSampleFmt(), sfS16);
    a.SetAudioSampleFmt(sfDBL);
    EXPECT_EQ(a.AudioSampleFmt(), sfDBL);
}

// Each case first stores 5000000 so a rejected write is visible. 214748364 is kept, 214748365 and
// INT64_MAX leave 5000000 in place, and -1 and 0 pass through unchanged.
TEST(ConvertOptions, RecordingTimeLimit) {
    struct Case {
        std::int64_t write;
        std::int64_t expected;
    };
    const Case cases[] = {
        {214748364, 214748364}, {214748365, 5000000}, {-1, -1}, {0, 0}, {INT64_MAX, 5000000}};
    for (const Case& c : cases) {
        TAVConvertOptions o;
        o.SetRecordingTime(5000000);
        o.SetRecordingTime(c.write);
        EXPECT_EQ(o.RecordingTime(), c.expected) << "write " << c.write;
    }
    // Assign goes through the writer as well.
    TAVConvertOptions source;
    source.SetRecordingTime(-7);
    TAVConvertOptions target;
    target.Assign(source);
    EXPECT_EQ(target.RecordingTime(), -7);
}

// SetAdvancedOption edits OutputOptions as name=value lines. A new name appends, an existing name
// is rewritten in place with names compared case-insensitively (MAXRATE hits maxrate), and an
// empty value deletes the line.
TEST(ConvertOptions, AdvancedOptionsAddReplaceAndRemoveLines) {
    TAVConvertOptions o;
    o.SetAdvancedOption("maxrate", "1150000");
    ASSERT_EQ(o.OutputOptions().Count(), 1);
    EXPECT_EQ(o.OutputOptions()[0], "maxrate=1150000");
    o.SetAdvancedOption("bufsize", "1");
    o.SetAdvancedOption("maxrate", "2516000");
    ASSERT_EQ(o.OutputOptions().Count(), 2);
    EXPECT_EQ(o.OutputOptions()[0], "maxrate=2516000");
    o.SetAdvancedOption("MAXRATE", "3");
    ASSERT_EQ(o.OutputOptions().Count(), 2);
    EXPECT_EQ(o.OutputOptions().ValueFromIndex(0), "3");
    // Deleting maxrate at index 0 moves bufsize up to be the only line.
    o.SetAdvancedOption("maxrate", "");
    ASSERT_EQ(o.OutputOptions().Count(), 1);
    EXPECT_EQ(o.OutputOptions()[0], "bufsize=1");
    // SetInputOption keeps an empty value as the line video_size= instead of deleting it.
    o.SetInputOption("video_size", "");
    ASSERT_EQ(o.InputOptions().Count(), 1);
    EXPECT_EQ(o.InputOptions()[0], "video_size=");
}

// Sets one field in every group of the source, then checks that Assign brings each value into the
// target.
TEST(ConvertOptions, AssignCopiesEveryGroupDeeply) {
    TAVConvertOptions s;
    s.SetStartTime(1);
    s.SetThreadCount(4);
    s.SetRecordingTime(3);
    s.SetOutputFormat("mp4");
    s.AudioOptions().SetAudioChannels(2);
    s.AudioOptions().SetAudioSampleFmt(sfFLT);
    s.AudioOptions().SetAudioCodecName("aac");
    s.AudioOptions().SetAudioStreamCopy(true);
    s.VideoOptions().SetPixFormat("yuv420p");
    s.VideoOptions().SetFrameWidth(640);
    s.VideoOptions().SetFrameAspectRatio(1.5f);
    s.VideoOptions().FrameRate().Setnum(25);
    s.VideoOptions().FrameRate().Setden(1);
    s.VideoOptions().InputFrameRate().Setnum(30000);
    s.VideoOptions().InputFrameRate().Setden(1001);
    s.SubtitleOptions().SetSubtitleCodecName("mov_text");
    s.FilterOptions().SetVideoFilters("scale=2:2");
    s.FilterOptions().ComplexFilters().Add("[0:v]null[v]");
    s.FilterOptions().SetAudioBitstreamFilters("aac_adtstoasc");
    s.OutputOptions().Add("g=15");
    s.InputOptions().Add("framerate=5");
    s.InputFormats().Add("lavfi");
    s.StreamMaps().Add("0:v");
    s.MetaData().Add("title=x");

    TAVConvertOptions t;
    // Addresses taken before Assign show the target keeps its own group objects and copies into
    // them rather than swapping them out.
    TVideoOptions* videoBefore = &t.VideoOptions();
    TStringList* metaBefore = &t.MetaData();
    t.Assign(s);
    EXPECT_EQ(&t.VideoOptions(), videoBefore);
    EXPECT_EQ(&t.MetaData(), metaBefore);
    EXPECT_EQ(t.StartTime(), 1);
    EXPECT_EQ(t.ThreadCount(), 4);
    EXPECT_EQ(t.RecordingTime(), 3);
    EXPECT_EQ(t.OutputFormat(), "mp4");
    EXPECT_EQ(t.AudioOptions().AudioChannels(), 2);
    EXPECT_EQ(t.AudioOptions().AudioSampleFmt(), sfFLT);
    EXPECT_EQ(t.AudioOptions().AudioCodecName(), "aac");
    EXPECT_TRUE(t.AudioOptions().AudioStreamCopy());
    EXPECT_EQ(t.VideoOptions().PixFormat(), "yuv420p");
    EXPECT_EQ(t.VideoOptions().FrameWidth(), 640);
    EXPECT_EQ(t.VideoOptions().FrameAspectRatio(), 1.5f);
    EXPECT_EQ(t.VideoOptions().FrameRate().num(), 25);
    EXPECT_EQ(t.VideoOptions().InputFrameRate().den(), 1001);
    EXPECT_EQ(t.SubtitleOptions().SubtitleCodecName(), "mov_text");
    EXPECT_EQ(t.FilterOptions().VideoFilters(), "scale=2:2");
    // Lists are compared through Text, which ends every entry with a newline.
    EXPECT_EQ(t.FilterOptions().ComplexFilters().Text(), "[0:v]null[v]\n");
    EXPECT_EQ(t.FilterOptions().AudioBitstreamFilters(), "aac_adtstoasc");
    EXPECT_EQ(t.OutputOptions().Text(), "g=15\n");
    EXPECT_EQ(t.InputOptions().Text(), "framerate=5\n");
    EXPECT_EQ(t.InputFormats().Text(), "lavfi\n");
    EXPECT_EQ(t.StreamMaps().Text(), "0:v\n");
    EXPECT_EQ(t.MetaData().Text(), "title=x\n");
    // Deep: changing the source afterwards leaves the copy alone.
    s.MetaData().Add("artist=y");
    s.VideoOptions().FrameRate().Setnum(50);
    EXPECT_EQ(t.MetaData().Count(), 1);
    EXPECT_EQ(t.VideoOptions().FrameRate().num(), 25);
}

// Assign takes only a source of the same class; another options group or a rational throws.
TEST(ConvertOptions, AssignFromAnotherClassIsRejected) {
    TAudioOptions audio;
    TVideoOptions video;
    EXPECT_ANY_THROW(audio.Assign(video));
    TRational r(25, 1);
    EXPECT_ANY_THROW(audio.Assign(r));
}

// IsSet needs the product of numerator and denominator to be non-zero, so a zero on either side
// leaves the rate unset. Value divides the two as doubles.
TEST(ConvertOptions, RationalIsSetByWrappingProduct) {
    EXPECT_FALSE(TRational(0, 0).IsSet());
    EXPECT_FALSE(TRational(25, 0).IsSet());
    EXPECT_TRUE(TRational(25, 1).IsSet());
    // 65536 x 65536 wraps to 0 in 32 bits: not set.
    EXPECT_FALSE(TRational(65536, 65536).IsSet());
    EXPECT_DOUBLE_EQ(TRational(30000, 1001).Value(), 30000.0 / 1001.0);
}
