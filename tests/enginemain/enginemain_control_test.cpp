// Steering and hand-overs: stop and pause, progress, concurrent runs, the video and audio frame hand-overs.

extern "C" {
#include <libavdevice/avdevice.h>
}

#include "EngineRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>

using namespace enginetest;

namespace {

double duration_of(const std::string &file)
{
    const auto info = probe(file);
    auto it = info.find("format.duration");
    // Returns -1 when ffprobe reports no duration, such as for an unreadable file, so EXPECT_GT(…,
    // 0.0) fails.
    return it == info.end() ? -1 : std::atof(it->second.c_str());
}

// An endless generated source (lavfi), so only a stop ends the run.
std::vector<std::string> endless_job(const std::string &out)
{
    // testsrc2 without a d= duration never ends, so the run stops only when check_state asks it
    // to.
    return {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25", "-vcodec", "libx264", "-preset", "ultrafast", out};
}

class EngineMainControl : public ::testing::Test {
protected:
    // lavfi is a libavdevice input, so the devices must be registered before any run names it.
    void SetUp() override { avdevice_register_all(); }
    TempDir dir_;
};

TEST_F(EngineMainControl, StopWhileRunningLeavesAPlayableFile)
{
    const std::string out = dir_.File("stopped.mp4");
    EngineRun run;
    run.args = endless_job(out);
    // Answers 0 (keep the engine's value) until three progress reports have arrived, then 1, which
    // these tests use to stop the run.
    run.state = [](EngineRun &r) { return r.progress.size() >= 3 ? 1 : 0; };
    ErrorLog log;
    ASSERT_EQ(run.run(), 0) << log.text();
    EXPECT_EQ(run.errors, 0);
    EXPECT_EQ(run.finishes, 1);
    EXPECT_GT(duration_of(out), 0.0);
    EXPECT_TRUE(decodes_cleanly(out));
}

TEST_F(EngineMainControl, StopWhilePausedLeavesAPlayableFileAndNoProgressWhilePaused)
{
    const std::string out = dir_.File("paused.mkv");
    EngineRun run;
    run.args = endless_job(out);
    size_t progress_at_pause = 0;
    int pause_polls = 0;
    // After two progress reports, the first 15 polls answer 2 (pause) and the 16th answers 1
    // (stop). The test counts on no progress arriving between those polls.
    run.state = [&](EngineRun &r) -> int32_t {
        if (r.progress.size() < 2)
            return 0;
        if (pause_polls == 0)
            progress_at_pause = r.progress.size();
        if (++pause_polls <= 15) {
            EXPECT_EQ(r.progress.size(), progress_at_pause) << "progress reported while paused";
            return 2;
        }
        return 1;
    };
    ErrorLog log;
    ASSERT_EQ(run.run(), 0) << log.text();
    // More than 15 polls means the stop answer was actually reached after the pause.
    EXPECT_GT(pause_polls, 15);
    EXPECT_EQ(run.finishes, 1);
    EXPECT_GT(duration_of(out), 0.0);
    EXPECT_TRUE(decodes_cleanly(out));
}

// Progress totals: converted ends at the total, and the total follows -ss, -t, input -r (and its stream specifier),
// several inputs, complex graphs (chained too), looped and shifted inputs.
TEST_F(EngineMainControl, ProgressTotalsFollowTheJob)
{
    const std::string a = dir_.File("a.mkv"), b = dir_.File("b.mkv");
    ASSERT_TRUE(
        make_media("-f lavfi -i testsrc2=s=96x64:r=25:d=2 -f lavfi -i sine=d=2 -c:v mpeg4 -c:a aac '" + a + "'"));
    ASSERT_TRUE(make_media("-f lavfi -i testsrc2=s=96x64:r=25:d=1 -c:v mpeg4 '" + b + "'"));
    // a lasts 2 s and b 1 s. Each total follows from that: -r 50 on a's 50 pictures gives 1 s,
    // -shortest with b gives 1 s, looping b once gives 2 s, -itsoffset leaves 2 s, and -copyts
    // with -ss 0.5 leaves 1.5 s.
    struct Case {
        std::vector<std::string> args;
        double total;
    } cases[] = {
        {{"-i", a, "-vcodec", "mpeg4", dir_.File("p0.mkv")}, 2.0},
        {{"-ss", "0.5", "-t", "1", "-i", a, "-vcodec", "mpeg4", dir_.File("p1.mkv")}, 1.0},
        {{"-r", "50", "-i", a, "-an", "-vcodec", "mpeg4", dir_.File("p2.mkv")}, 1.0},
        // An input -r applies to the streams its specifier selects: the audio one retimes no picture.
        {{"-r:v", "50", "-i", a, "-an", "-vcodec", "mpeg4", dir_.File("p2v.mkv")}, 1.0},
        {{"-r:a", "50", "-i", a, "-an", "-vcodec", "mpeg4", dir_.File("p2a.mkv")}, 2.0},
        {{"-i", b, "-i", a, "-map", "0:v", "-map", "1:a", "-vcodec", "mpeg4", dir_.File("p3.mkv")}, 2.0},
        {{"-i", a, "-i", b, "-filter_complex", "[0:v][1:v]hstack", "-an", "-vcodec", "mpeg4", dir_.File("p4.mkv")},
         2.0},
        {{"-i", a, "-t", "1.5", "-vcodec", "mpeg4", dir_.File("p5.mkv")}, 1.5},
        {{"-i", b, "-i", a, "-map", "0:v", "-map", "1:a", "-shortest", "-vcodec", "mpeg4", dir_.File("p6.mkv")}, 1.0},
        {{"-stream_loop", "1", "-i", b, "-vcodec", "mpeg4", dir_.File("p7.mkv")}, 2.0},
        {{"-itsoffset", "1", "-i", a, "-vcodec", "mpeg4", dir_.File("p8.mkv")}, 2.0},
        {{"-copyts", "-ss", "0.5", "-i", a, "-vcodec", "mpeg4", dir_.File("p9.mkv")}, 1.5},
        {{"-i", a, "-filter_complex", "[0:v]hflip[f]", "-filter_complex", "[f]vflip", "-an", "-vcodec", "mpeg4",
          dir_.File("p10.mkv")},
         2.0},
    };
    for (const Case &c : cases) {
        EngineRun run;
        run.args = c.args;
        ErrorLog log;
        ASSERT_EQ(run.run(), 0) << c.args.back() << ": " << log.text();
        ASSERT_FALSE(run.progress.empty()) << c.args.back();
        double last = -1;
        for (const auto &[converted, total] : run.progress) {
            // Every report, not only the last, must carry the job's total.
            EXPECT_NEAR(total, c.total, 0.05) << c.args.back();
            EXPECT_GE(converted, last) << c.args.back();
            last = converted;
        }
        // The final converted value must reach the total within 0.1 s, so the run has to end with
        // a complete report.
        EXPECT_NEAR(run.progress.back().first, c.total, 0.1) << c.args.back();
    }
}

TEST_F(EngineMainControl, TwoRunsAtOnceBothComplete)
{
    const std::string in = dir_.File("in.mkv");
    ASSERT_TRUE(
        make_media("-f lavfi -i testsrc2=s=320x240:r=25:d=2 -f lavfi -i sine=d=2 -c:v mpeg4 -c:a aac '" + in + "'"));
    // Each thread has its own EngineRun, so the callbacks of the two runs never share counters.
    // The results are read only after both joins.
    EngineRun first, second;
    first.args = {"-i", in, "-vcodec", "libx264", "-preset", "ultrafast", "-acodec", "aac", dir_.File("one.mp4")};
    second.args = {"-i",  in,    "-vcodec", "mpeg2video", "-s",  "720x576",           "-r", "25", "-acodec",
                   "ac3", "-ar", "48000",   "-f",         "dvd", dir_.File("two.vob")};
    std::thread t1([&] { first.run(); });
    std::thread t2([&] { second.run(); });
    t1.join();
    t2.join();
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(second.result, 0);
    // Only the sum is checked: two finishes in all, with one per run expected.
    EXPECT_EQ(first.finishes + second.finishes, 2);
    EXPECT_EQ(first.errors + second.errors, 0);
    EXPECT_NEAR(duration_of(dir_.File("one.mp4")), 2.0, 0.07);
    const auto two = probe(dir_.File("two.vob"));
    EXPECT_EQ(two.at("video.codec_name"), "mpeg2video");
    EXPECT_TRUE(decodes_cleanly(dir_.File("one.mp4")));
    EXPECT_TRUE(decodes_cleanly(dir_.File("two.vob")));
}

// The picture handed over is BGRA, bottom row first, without padding; what the callee paints is encoded.
TEST_F(EngineMainControl, VideoBufferDrawingChangesTheOutput)
{
    const std::string in = dir_.File("halves.mkv");
    // Top half black, bottom half white.
    ASSERT_TRUE(make_media("-f lavfi -i color=white:s=64x64:r=25:d=0.4,drawbox=x=0:y=0:w=64:h=32:color=black:t=fill "
                           "-c:v ffv1 '" +
                           in + "'"));
    // The input is 0.4 s at 25 fps, so each run sees 10 pictures.
    auto run_with = [&](const std::string &out, bool paint) {
        EngineRun run;
        run.args = {"-i", in, "-vcodec", "mpeg4", "-b:v", "2000000", out};
        run.want_video = true;
        bool layout_ok = true;
        run.on_video = [&](AVFrame *f) {
            // linesize equal to width*4 means the rows carry no padding bytes.
            layout_ok &= f->format == AV_PIX_FMT_BGRA && f->linesize[0] == f->width * 4 && f->width == 64;
            const uint8_t *first_row = f->data[0];
            // For a 64x64 picture the last row starts at 64*4*63 = 16128 bytes. With bottom-first
            // rows it holds the black top.
            const uint8_t *last_row = f->data[0] + static_cast<ptrdiff_t>(f->width) * 4 * (f->height - 1);
            layout_ok &= first_row[0] > 200 && first_row[1] > 200 && first_row[2] > 200; // bottom: white
            layout_ok &= last_row[0] < 50 && last_row[1] < 50 && last_row[2] < 50; // top: black
            if (!paint)
                return false;
            for (int y = 0; y < f->height / 2; y++) // the bottom half, in memory first
                for (int x = 0; x < f->width; x++) {
                    uint8_t *p = f->data[0] + (static_cast<ptrdiff_t>(y) * f->width + x) * 4;
                    // Bytes are in B, G, R, A order, so 255, 0, 0, 255 is opaque blue.
                    p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255; // blue
                }
            return true;
        };
        ErrorLog log;
        EXPECT_EQ(run.run(), 0) << log.text();
        EXPECT_TRUE(layout_ok);
        EXPECT_EQ(run.video_frames, 10);
    };
    run_with(dir_.File("plain.mp4"), false);
    run_with(dir_.File("painted.mp4"), true);

    // Scaling to 2x2 with area averaging makes each output pixel the mean of one 32x32 quarter.
    const auto plain = first_picture_rgb(dir_.File("plain.mp4"), 2, 2);
    const auto painted = first_picture_rgb(dir_.File("painted.mp4"), 2, 2);
    ASSERT_EQ(plain.size(), 12u);
    ASSERT_EQ(painted.size(), 12u);
    // Row 1 (bottom) of the 2x2 picture: white unpainted, blue painted; row 0 (top) black in both.
    EXPECT_GT(plain[6], 200);
    EXPECT_GT(plain[8], 200);
    EXPECT_LT(painted[6], 60); // red
    EXPECT_GT(painted[8], 200); // blue
    EXPECT_LT(painted[0], 50);
    EXPECT_LT(painted[2], 50);
}

TEST_F(EngineMainControl, AudioBufferSeesEveryAudioFrame)
{
    const std::string in = dir_.File("tone.wav");
    ASSERT_TRUE(make_media("-f lavfi -i sine=r=44100:d=1 '" + in + "'"));
    EngineRun run;
    run.args = {"-i", in, "-acodec", "aac", dir_.File("tone.m4a")};
    run.want_audio = true;
    ErrorLog log;
    ASSERT_EQ(run.run(), 0) << log.text();
    EXPECT_GT(run.audio_frames, 40);
    // 1 s at 44100 Hz is 44100 samples. The tolerance allows up to 1024 samples either way.
    EXPECT_NEAR(static_cast<double>(run.audio_samples), 44100.0, 1024.0);
}

// Audio whose rate and channel count change halfway (two MPEG audio streams back to back) converts whole.
TEST_F(EngineMainControl, AudioPropertiesChangingMidStream)
{
    const std::string a = dir_.File("a.mp2"), b = dir_.File("b.mp2"), joined = dir_.File("joined.mp2");
    ASSERT_TRUE(make_media("-f lavfi -i sine=r=44100:d=1 -ac 1 -c:a mp2 '" + a + "'"));
    ASSERT_TRUE(make_media("-f lavfi -i sine=f=300:r=48000:d=1 -ac 2 -c:a mp2 '" + b + "'"));
    // cat joins the two raw MPEG audio streams byte for byte, so the rate and channel count change
    // at the join.
    ASSERT_EQ(std::system(("cat '" + a + "' '" + b + "' > '" + joined + "'").c_str()), 0);
    EngineRun run;
    // -f mp3 forces the MPEG audio demuxer on the joined file.
    run.args = {"-f", "mp3", "-i", joined, "-acodec", "aac", dir_.File("joined.m4a")};
    ErrorLog log;
    ASSERT_EQ(run.run(), 0) << log.text();
    EXPECT_NEAR(duration_of(dir_.File("joined.m4a")), 2.0, 0.1);
    EXPECT_TRUE(decodes_cleanly(dir_.File("joined.m4a")));
}

} // namespace
