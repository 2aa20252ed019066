// The player's stream surface: per-kind lists and properties, index setters and their errors, switching
// audio and video streams while playing, dropping a stream that cannot be started, programs, metadata
// lines, property defaults and clamping.
#include "PlayerHarness.h"

#include "platform/Exception.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorvex {
namespace {

// Fixture shared by every stream test; SetUp runs before each test body, so each test makes its
// players only after it.
class PlayerStreams : public ::testing::Test {
protected:
    void SetUp() override {
        // With overwrite set to 0, an SDL_AUDIODRIVER already in the environment is kept, and
        // otherwise SDL's dummy driver is chosen so the tests need no sound device.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SetMainThread();
    }
};

// Each fragment ends in a space so fragments can be joined into one ffmpeg command line; every
// source lasts 3 s.
const std::string kVideo = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 ";
// Same pattern as kVideo at 128x96, so tests can tell which video stream is on screen by the
// picture width alone (160 or 128).
const std::string kSmallVideo = "-f lavfi -i testsrc2=size=128x96:rate=25:duration=3 ";
const std::string kTone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 ";
// A second tone at another frequency, so the two audio tracks of a clip have different content.
const std::string kTone2 = "-f lavfi -i sine=frequency=880:sample_rate=44100:duration=3 ";
// At 25 fps, -g 25 puts one key frame into each second of video.
const std::string kH264 = "-preset ultrafast -g 25 -pix_fmt yuv420p ";

// Video, two audio tracks tagged eng and fre, a title.
std::string TwoAudioClip() {
    // Inputs are numbered in the order given (0 video, 1 tone, 2 second tone), so audio stream 0
    // is tagged eng and audio stream 1 fre; tests treat an empty path as a fixture that could not
    // be made.
    return playertest::MakeClip("two_audio.mkv",
                                kVideo + kTone + kTone2 + "-map 0:v -map 1:a -map 2:a -c:v libx264 " + kH264 +
                                    "-c:a aac -ac 2 -metadata title=Fixture "
                                    "-metadata:s:a:0 language=eng -metadata:s:a:1 language=fre");
}

// Two H.264 video streams of different sizes and one audio track.
std::string TwoVideoClip() {
    // -g 5 at 25 fps gives a key frame every 0.2 s, which
    // VideoSwitchShowsTheOtherStreamFromTheSamePosition allows for; both video streams use
    // libx264.
    return playertest::MakeClip("two_video.mkv",
                                kVideo + kSmallVideo + kTone +
                                    "-map 0:v -map 1:v -map 2:a -c:v libx264 -preset ultrafast -g 5 "
                                    "-pix_fmt yuv420p -c:a aac -ac 2");
}

// An H.264 and an MPEG-4 part 2 video stream and one audio track.
std::string MixedVideoClip() {
    // The per-stream options -c:v:0 and -c:v:1 give the two output video streams different
    // encoders, libx264 for the 160x120 stream and mpeg4 for the 128x96 one.
    return playertest::MakeClip("mixed_video.mkv", kVideo + kSmallVideo + kTone +
                                                       "-map 0:v -map 1:v -map 2:a -c:v:0 libx264 " + kH264 +
                                                       "-c:v:1 mpeg4 -c:a aac -ac 2");
}

// A transport stream with two services, each with one video and one audio stream.
std::string TwoProgramTs() {
    // Output streams 0 and 1 (160x120 video, first tone) form program First, streams 2 and 3
    // (128x96 video, second tone) form program Second.
    return playertest::MakeClip("programs.ts",
                                kVideo + kTone + kSmallVideo + kTone2 +
                                    "-map 0:v -map 1:a -map 2:v -map 3:a -c:v mpeg2video -c:a mp2 "
                                    "-program title=First:st=0:st=1 -program title=Second:st=2:st=3 "
                                    "-f mpegts");
}

// Linear scan for an exact whole-line match: a line that merely contains the text does not count.
bool Contains(const TStringList& lines, const std::string& line) {
    for (int i = 0; i < lines.Count(); ++i) {
        if (lines[i] == line) {
            return true;
        }
    }
    return false;
}

// The vector is taken by value, so sorting leaves the caller's samples alone; an empty input gives
// NAN, which makes any fabs(median) < limit check fail.
double median(std::vector<double> v) {
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    // For an even count this is the upper of the two middle values, e.g. {1, 2, 3, 4} gives v[2] =
    // 3.
    return v[v.size() / 2];
}

// What a freshly constructed player reports before any file is opened.
TEST_F(PlayerStreams, DefaultsOfANewPlayer) {
    TAVPlayer player(nullptr);
    EXPECT_EQ(player.ThreadCount, 1);
    EXPECT_TRUE(player.FrameDrop());
    EXPECT_EQ(player.Volume(), 1.0);
    EXPECT_EQ(player.LogLevel(), llWarning);
    EXPECT_EQ(player.ClockType(), clAudio);
    EXPECT_TRUE(player.RGBMode());
    EXPECT_FALSE(player.HardwareAccelerated || player.Loop || player.ForceYv12);
    EXPECT_FALSE(player.DisableVideo() || player.DisableAudio() || player.DisableSubtitle());
    EXPECT_EQ(player.Timeout, 30);
    EXPECT_EQ(player.AudioDevice, -1);
    EXPECT_EQ(player.AudioChannel(), Stero);
    EXPECT_EQ(player.StartTime, AV_NOPTS_VALUE);
    EXPECT_EQ(player.EndTime, AV_NOPTS_VALUE);
    EXPECT_EQ(player.SeekMode.load(), smKeyFrame);
    EXPECT_EQ(player.SeekPositionMode.load(), spDefault);
    // -1 stands for no stream selected, for all three kinds.
    for (int index : {player.VideoStreamIndex(), player.AudioStreamIndex(), player.SubtitleStreamIndex()}) {
        EXPECT_EQ(index, -1);
    }
    EXPECT_EQ(player.AudioStreamCount() + player.VideoStreamCount() + player.SubtitleStreamCount(), 0);
    EXPECT_EQ(player.ProgramCount(), 0);
    // An out-of-range program index yields an empty name rather than an exception.
    EXPECT_EQ(player.ProgramName(0), "");
    EXPECT_EQ(player.Metadatas().Count(), 0);
    EXPECT_EQ(player.GetProtocol(), nullptr);
    EXPECT_EQ(player.GetShoutcastMeta(), "");
    EXPECT_EQ(player.VideoWidth(), 0);
    EXPECT_EQ(player.VideoFrameRate(), 0);
    // With a file open, an invalid program index throws instead (see ProgramsOfATransportStream).
    EXPECT_NO_THROW(player.SetProgramIndex(3)) << "nothing open: nothing happens";
}

// Values above 1 are cut to 1, values below 0 to 0, NAN falls back to 1, and values in range are
// kept as given.
TEST_F(PlayerStreams, VolumeIsClamped) {
    TAVPlayer player(nullptr);
    const struct {
        double in, out;
    } cases[] = {{1.5, 1.0}, {-0.2, 0.0}, {0.25, 0.25}, {NAN, 1.0}, {1.0, 1.0}, {0.0, 0.0}};
    for (const auto& c : cases) {
        player.SetVolume(c.in);
        // Exact comparison of doubles holds because every expected value is either an input passed
        // through unchanged or one of the bounds.
        EXPECT_EQ(player.Volume(), c.out) << c.in;
    }
}

// Only error and fatal levels replace LastErrorMessage, while OnLog receives every message
// whatever its level.
TEST_F(PlayerStreams, LoggingHooksKeepTheLastErrorAndReportIt) {
    TAVPlayer player(nullptr);
    std::vector<int> logged;
    std::string reported;
    player.OnLog = [&](TObject*, int level, const std::string&) { logged.push_back(level); };
    player.OnConnectionError = [&](TObject*, const std::string& text) { reported = text; };
    const struct {
        int level;
        const char* text;
        const char* last; // LastErrorMessage afterwards
    } cases[] = {
        {AV_LOG_ERROR, "first error", "first error"},
        {AV_LOG_WARNING, "only a warning", "first error"},
        {AV_LOG_FATAL, "fatal one", "fatal one"},
        {AV_LOG_INFO, "news", "fatal one"},
    };
    for (const auto& c : cases) {
        // Each case's expected text reflects this call and all calls before it, so the table order
        // matters.
        player.DoLog(c.level, c.text);
        EXPECT_EQ(player.LastErrorMessage(), c.last) << c.text;
    }
    // Four cases give four OnLog calls.
    EXPECT_EQ(logged.size(), std::size(cases)) << "OnLog fires for every level";
    // DoError hands the kept error text, here the last error-level message, to OnConnectionError.
    player.DoError();
    EXPECT_EQ(reported, "fatal one");
    // Each player log level is expected to map onto the FFmpeg AV_LOG value that GetLogLevel then
    // returns.
    const struct {
        TAVLogLevel level;
        int ffmpeg;
    } levels[] = {{llError, AV_LOG_ERROR},
                  {llWarning, AV_LOG_WARNING},
                  {llDebug, AV_LOG_DEBUG},
                  {llPanic, AV_LOG_PANIC}};
    for (const auto& l : levels) {
        player.SetLogLevel(l.level);
        EXPECT_EQ(player.GetLogLevel(), l.ffmpeg) << l.level;
    }
}

// The third argument true makes OpenMovie block, so counts and selections can be checked as soon
// as it returns.
TEST_F(PlayerStreams, ListsPropertiesAndMetadata) {
    const std::string clip = TwoAudioClip();
    ASSERT_FALSE(clip.empty());
    TAVPlayer player(nullptr);
    player.OpenMovie(clip, false, true);
    EXPECT_EQ(player.VideoStreamCount(), 1);
    ASSERT_EQ(player.AudioStreamCount(), 2);
    EXPECT_EQ(player.SubtitleStreamCount(), 0);
    // The first stream of each present kind is selected by default; the subtitle index stays -1
    // because the clip has no subtitle stream.
    EXPECT_EQ(player.VideoStreamIndex(), 0);
    EXPECT_EQ(player.AudioStreamIndex(), 0);
    EXPECT_EQ(player.SubtitleStreamIndex(), -1);
    ASSERT_EQ(player.AudioStreamProperties().size(), 2u);
    const char* languages[] = {"language=eng", "language=fre"};
    for (int i = 0; i < 2; ++i) {
        // The property list holds pointers, in the same order as the -map options, so entry 0
        // carries eng and entry 1 fre.
        const TAVStreamProperties& props = *player.AudioStreamProperties()[static_cast<std::size_t>(i)];
        EXPECT_EQ(props.CodecName(), "aac");
        EXPECT_TRUE(Contains(props.Metas(), languages[i])) << props.Metas().Text();
        EXPECT_EQ(props.GetStreamType(), AVMEDIA_TYPE_AUDIO);
    }
    EXPECT_EQ(player.VideoStreamProperties()[0]->CodecName(), "h264");
    EXPECT_NEAR(player.VideoFrameRate(), 25.0, 0.01);
    ASSERT_NE(player.VideoCodecCtx(), nullptr);
    ASSERT_NE(player.AudioCodecCtx(), nullptr);
    // Metadatas combines the container's lines with those of the selected streams only, so the
    // unselected fre track's tag is absent.
    const TStringList meta = player.Metadatas();
    EXPECT_TRUE(Contains(meta, "title=Fixture")) << meta.Text();
    EXPECT_TRUE(Contains(meta, "language=eng")) << "the selected audio stream's lines";
    EXPECT_FALSE(Contains(meta, "language=fre")) << "only the selected streams' lines";
    EXPECT_EQ(player.ProgramCount(), 0);
    EXPECT_FALSE(player.IsStreamed());
    // Closing empties the lists, the properties and the metadata, and resets the indices to -1.
    player.CloseMovie();
    EXPECT_EQ(player.AudioStreamCount(), 0);
    EXPECT_TRUE(player.AudioStreamProperties().empty());
    EXPECT_EQ(player.Metadatas().Count(), 0);
    EXPECT_EQ(player.AudioStreamIndex(), -1);
}

// Every rejected value must throw and leave all three selected indices as they were; every
// accepted value equals the current selection, so before and after match in those cases too.
TEST_F(PlayerStreams, IndexSettersRejectBadPositionsBeforeChangingAnything) {
    const std::string clip = TwoAudioClip();
    ASSERT_FALSE(clip.empty());
    TAVPlayer player(nullptr);
    player.OpenMovie(clip, false, true);
    // The enum values 0, 1 and 2 are what std::to_string prints in the trace below.
    enum Kind { Video, Audio, Subtitle };
    const struct {
        Kind kind;
        int value;
        const char* error; // null: accepted
    } cases[] = {
        {Audio, -1, "Invalid Audio Stream Index"},
        {Audio, 2, "Invalid Audio Stream Index"},
        {Audio, 0, nullptr},
        {Video, 1, "Invalid Video Stream Index"},
        {Video, -1, "Invalid Video Stream Index"},
        {Video, 0, nullptr},
        {Subtitle, 0, "Invalid Subtitle Stream Index"},
        {Subtitle, -2, "Invalid Subtitle Stream Index"},
        {Subtitle, -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.value));
        const int before[] = {player.VideoStreamIndex(), player.AudioStreamIndex(),
                              player.SubtitleStreamIndex()};
        try {
            if (c.kind == Video) {
                player.SetVideoStreamIndex(c.value);
            } else if (c.kind == Audio) {
                player.SetAudioStreamIndex(c.value);
            } else {
                player.SetSubtitleStreamIndex(c.value);
            }
            // Reached only when the setter returned, which fails the case if an error was
            // expected.
            EXPECT_EQ(c.error, nullptr) << "no error raised";
        } catch (const Exception& e) {
            // An exception where none was expected ends the test here, since c.error would be null
            // for EXPECT_STREQ.
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.error);
        }
        const int after[] = {player.VideoStreamIndex(), player.AudioStreamIndex(),
                             player.SubtitleStreamIndex()};
        EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(after)));
    }
    // No case changed a selection, so no filter change is expected to be pending.
    EXPECT_FALSE(player.FilterChanged());
    player.CloseMovie();
}

TEST_F(PlayerStreams, AudioSwitchWhilePlayingKeepsPicturesAndSync) {
    const std::string clip = TwoAudioClip();
    ASSERT_FALSE(clip.empty());
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    player.OpenMovie(clip, false, true);
    // More than 10 pictures show playback is under way before the switch is requested.
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures > 10; }, 10));
    const int pictures = probe.pictures;
    const long long bytes = probe.audioBytes;
    // The index reads back at once; the switch itself is carried out later and is observed through
    // the metadata turning to the fre track's lines.
    player.SetAudioStreamIndex(1);
    EXPECT_EQ(player.AudioStreamIndex(), 1);
    ASSERT_TRUE(PumpUntil([&] { return Contains(player.Metadatas(), "language=fre"); }, 5))
        << "the switch was carried out";
    // Only offsets recorded after the switch took effect are judged below.
    const std::size_t offsetsBefore = probe.offsets.size();
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures > pictures + 25; }, 10)) << "pictures stalled";
    // At 16-bit stereo and 44.1 kHz (4 bytes per sample frame), 44100 bytes is a quarter of a
    // second of sound.
    EXPECT_GT(probe.audioBytes.load(), bytes + 44100) << "sound of the new track reached the mixer";
    EXPECT_EQ(player.AudioStreamCount(), 2);
    EXPECT_EQ(player.AudioStreamIndex(), 1);
    const std::vector<double> after(probe.offsets.begin() + static_cast<long>(offsetsBefore),
                                    probe.offsets.end());
    ASSERT_GT(after.size(), 10u);
    // The median keeps a few outliers around the switch from deciding the result; the video clock
    // must stay within 0.1 s of the audio clock.
    EXPECT_LT(std::fabs(median(after)), 0.1) << "pictures follow the new track's clock";
    player.CloseMovie();
}

// With a subtitle stream as well, whose few packets never fill its queue, the reader has read the whole file
// long before the switch: the new track still sounds from the switch on, the clock runs and the end comes.
TEST_F(PlayerStreams, AudioSwitchOnAFileWithSubtitlesPlaysOnToTheEnd) {
    // Each container gets its own player and probe, so nothing carries over from the first run
    // into the second.
    for (const std::string container : {"mp4", "mkv"}) {
        SCOPED_TRACE(container);
        const std::string clip = playertest::LongGopClip(container);
        ASSERT_FALSE(clip.empty());
        TAVPlayer player(nullptr);
        TPlayerProbe probe(player);
        player.OpenMovie(clip, false, true);
        ASSERT_EQ(player.AudioStreamCount(), 2);
        ASSERT_EQ(player.SubtitleStreamCount(), 1);
        // The switch is asked for only after more than a second of play.
        ASSERT_TRUE(PumpUntil([&] { return player.Position() > 1.0; }, 10));
        const double switchedAt = player.Position();
        const long long bytes = probe.audioBytes;
        player.SetAudioStreamIndex(1);
        double latest = 0;
        // Position is sampled at every poll, so the highest value seen before the end is kept for
        // the check below.
        EXPECT_TRUE(PumpUntil(
            [&] {
                latest = std::max(latest, player.Position());
                return probe.finished > 0;
            },
            10))
            << "the end was not reported";
        EXPECT_EQ(player.AudioStreamNumber(), 2);
        // Play must have gone on for more than 2 s past the point of the switch.
        EXPECT_GT(latest, switchedAt + 2.0) << "the position stopped at the switch";
        // 16-bit stereo at 44.1 kHz or more: a second of sound at least.
        EXPECT_GT(probe.audioBytes.load(), bytes + 4 * 44100) << "the new track stayed silent";
        player.CloseMovie();
    }
}

// The custom OnVideoDisplay replaces the probe's handler, so it counts pictures and records
// offsets itself: video clock minus audio clock, skipped while either clock is NaN.
TEST_F(PlayerStreams, VideoSwitchShowsTheOtherStreamFromTheSamePosition) {
    const std::string clip = TwoVideoClip();
    ASSERT_FALSE(clip.empty());
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    std::vector<std::pair<int, double>> shown; // width, time stamp
    player.OnVideoDisplay = [&](TObject*, AVFrame* f) {
        ++probe.pictures;
        // The picture width tells which stream is shown (160 for stream 0, 128 for stream 1).
        shown.emplace_back(f->width, player.Sync().vidclk.Pts());
        const double v = player.Sync().vidclk.get_clock();
        const double a = player.Sync().audclk.get_clock();
        if (!std::isnan(v) && !std::isnan(a)) {
            probe.offsets.push_back(v - a);
        }
    };
    player.OpenMovie(clip, false, true);
    ASSERT_EQ(player.VideoStreamCount(), 2);
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures > 20; }, 10));
    // Time stamp of the last picture of stream 0 before the switch request.
    const double saved = shown.back().second;
    const std::size_t offsetsBefore = probe.offsets.size();
    player.SetVideoStreamIndex(1);
    ASSERT_TRUE(PumpUntil([&] { return !shown.empty() && shown.back().first == 128; }, 5))
        << "new stream shown";
    // The wait above saw a 128-wide picture, so this search finds one.
    const auto first = std::find_if(shown.begin(), shown.end(), [](const auto& s) { return s.first == 128; });
    // Playback resumes at the key frame (every 0.2 s) before the position the switch was asked at.
    EXPECT_GE(first->second, saved - 0.25) << "playback resumed where the switch was asked for";
    EXPECT_LE(first->second, saved + 0.3);
    const int pictures = probe.pictures;
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures > pictures + 15; }, 10)) << "pictures stalled";
    EXPECT_EQ(player.VideoStreamIndex(), 1);
    const std::vector<double> after(probe.offsets.begin() + static_cast<long>(offsetsBefore),
                                    probe.offsets.end());
    ASSERT_GT(after.size(), 10u);
    EXPECT_LT(std::fabs(median(after)), 0.1);
    player.CloseMovie();
}

TEST_F(PlayerStreams, VideoSwitchToAStreamOfAnotherCodec) {
    // H.264 at 160x120, then MPEG-4 Part 2 at 128x96: the second stream gets its own decoder.
    const std::string clip = MixedVideoClip();
    ASSERT_FALSE(clip.empty());
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    player.OpenMovie(clip, false, true);
    ASSERT_EQ(player.VideoStreamCount(), 2);
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures > 5; }, 10));
    // probe.width comes from the probe's own display handler, which this test leaves in place.
    EXPECT_EQ(probe.width, 160);
    player.SetVideoStreamIndex(1);
    ASSERT_TRUE(PumpUntil([&] { return probe.width == 128; }, 5)) << "no picture of the MPEG-4 stream";
    EXPECT_EQ(player.VideoStreamCount(), 2);
    EXPECT_EQ(player.VideoStreamIndex(), 1);
    EXPECT_EQ(probe.errors, 0);
    player.CloseMovie();
}

TEST_F(PlayerStreams, FailedVideoSwitchDropsTheStreamAndAudioGoesOn) {
    const std::string clip = MixedVideoClip();
    ASSERT_FALSE(clip.empty());
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    // A forced decoder serves every video stream, so the MPEG-4 stream cannot be started.
    player.VideoDecoderName = "h264";
    player.OpenMovie(clip, false, true);
    ASSERT_EQ(player.VideoStreamCount(), 2);
    ASSERT_TRUE(PumpUntil([&] { return probe.pictures > 5; }, 10));
    player.SetVideoStreamIndex(1);
    // The stream that failed to start is removed from the list (2 to 1), no video is selected and
    // the video width reads 0.
    ASSERT_TRUE(PumpUntil([&] { return player.VideoStreamCount() == 1; }, 5));
    EXPECT_EQ(player.VideoStreamIndex(), -1);
    EXPECT_EQ(player.VideoWidth(), 0);
    const long long bytes = probe.audioBytes;
    // Audio must still advance by a quarter of a second of sound after the video stream is
    // dropped.
    ASSERT_TRUE(PumpUntil([&] { return probe.audioBytes > bytes + 44100; }, 5)) << "audio stalled";
    EXPECT_TRUE(player.Playing());
    player.CloseMovie();
}

TEST_F(PlayerStreams, ProgramsOfATransportStream) {
    const std::string ts = TwoProgramTs();
    const std::string plain = TwoAudioClip();
    ASSERT_FALSE(ts.empty());
    ASSERT_FALSE(plain.empty());
    {
        TAVPlayer player(nullptr);
        player.OpenMovie(plain, false, true);
        EXPECT_EQ(player.ProgramCount(), 0);
        EXPECT_EQ(player.ProgramName(0), "");
        player.CloseMovie();
    }
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    std::vector<int> widths;
    // The width of each shown picture tells which program's video is playing.
    player.OnVideoDisplay = [&](TObject*, AVFrame* f) {
        ++probe.pictures;
        widths.push_back(f->width);
    };
    player.OpenMovie(ts, false, true);
    ASSERT_EQ(player.ProgramCount(), 2);
    EXPECT_EQ(player.ProgramName(0), "First");
    EXPECT_EQ(player.ProgramName(1), "Second");
    EXPECT_EQ(player.ProgramName(2), "");
    ASSERT_EQ(player.VideoStreamCount(), 2);
    ASSERT_EQ(player.AudioStreamCount(), 2);
    const struct {
        int program;
        int index;
        int width;
    } cases[] = {{1, 1, 128}, {0, 0, 160}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        player.SetProgramIndex(c.program);
        EXPECT_EQ(player.VideoStreamIndex(), c.index);
        EXPECT_EQ(player.AudioStreamIndex(), c.index);
        // widths.back() turns to the new width once pictures of the selected program arrive.
        ASSERT_TRUE(PumpUntil([&] { return !widths.empty() && widths.back() == c.width; }, 8));
    }
    try {
        // Only programs 0 and 1 exist.
        player.SetProgramIndex(2);
        ADD_FAILURE() << "no error for a program that does not exist";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid Program Index");
    }
    player.CloseMovie();
    EXPECT_EQ(player.ProgramCount(), 0);
}

TEST_F(PlayerStreams, CorpusTransportStreamWithSeveralServices) {
    if (!playertest::HaveCorpus()) {
        GTEST_SKIP() << "corpus absent";
    }
    const std::string file = playertest::Corpus("ts_isdb_6_programs_arib_captions.ts");
    // ffprobe's JSON gives the expected program count, so the check does not hard-code the file's
    // layout; a null result means ffprobe failed.
    const auto probe = qvtest::Ffprobe(file);
    ASSERT_FALSE(probe.is_null());
    TAVPlayer player(nullptr);
    player.OpenMovie(file, false, true);
    EXPECT_EQ(player.ProgramCount(), probe["format"]["nb_programs"].get<int>());
    EXPECT_EQ(player.VideoStreamCount(), 1);
    player.CloseMovie();
}

TEST_F(PlayerStreams, TagsOfAnMp3FileAreMetadataLines) {
    // The tags written by -metadata are expected to come back as name=value lines.
    const std::string mp3 = playertest::MakeClip(
        "tagged.mp3",
        kTone + "-c:a libmp3lame -metadata title=Song -metadata artist=Band -metadata album=Record");
    ASSERT_FALSE(mp3.empty());
    TAVPlayer player(nullptr);
    player.OpenMovie(mp3, false, true);
    const TStringList meta = player.Metadatas();
    for (const char* line : {"title=Song", "artist=Band", "album=Record"}) {
        EXPECT_TRUE(Contains(meta, line)) << line << " in\n" << meta.Text();
    }
    player.CloseMovie();
}

} // namespace
} // namespace quorvex
