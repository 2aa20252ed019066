// The live path end to end: a conversion into "live", the live muxer, the live server and the real RTSP
// library, with real clients on 127.0.0.1; through `quorvex live` and with the components in-process.
#include "RtspTestSupport.h"
#include "TestSupport.h"

#include "convert/TAVConverter.h"
#include "live/TAVLiveServer.h"
#include "live/TLiveMuxer.h"
#include "platform/MainThread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include <signal.h>

namespace qvtest {
namespace {

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// A camera and microphone stand-in: a clip with pictures and sound, paced to real time by the live path.
// (FFmpeg's lavfi input device loses a frame whenever one graph gives pictures and sound, which would fail
// the leak check of every program that reads it.)
std::string MakeClip(const TempDir& dir, int seconds) {
    const std::string clip = dir.File("camera.mp4");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=44100", "-t", std::to_string(seconds), "-c:v", "libx264",
            "-preset", "ultrafast", "-g", "12", "-c:a", "aac", clip});
    return clip;
}

std::string WithUser(const std::string& url, const std::string& credentials) {
    return "rtsp://" + credentials + "@" + url.substr(std::strlen("rtsp://"));
}

class RtspLiveTest : public ::testing::Test {
protected:
    void SetUp() override { SetRtspEnvironment(); }

    std::string Live(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {(BuildBinDir() / "quorvex").string(), "live"};
        argv.insert(argv.end(), args.begin(), args.end());
        FLive = std::make_unique<TBackgroundProgram>(argv);
        std::string url = FLive->FirstLine(20000);
        EXPECT_THAT(url, ::testing::StartsWith("rtsp://127.0.0.1:"));
        return url;
    }

    std::unique_ptr<TBackgroundProgram> FLive;
};

TEST_F(RtspLiveTest, LiveStreamDecodesForAllowedClientsAndRefusesOthers) {
    TempDir dir;
    // Long enough to outlast every case on a slow machine: a stream that ends in the middle of the cases
    // refuses the cases after it.
    const std::string url = Live(
        {MakeClip(dir, 120), "--port", "0", "--stream", "cam", "--user", "alice:s3cret", "--gop", "0.5"});
    EXPECT_THAT(url, ::testing::EndsWith("/cam"));
    const std::string good = WithUser(url, "alice:s3cret");
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        bool allowed;
    };
    const Case cases[] = {
        {"ffmpeg tcp",
         {"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", good, "-frames:v", "1", "-f", "null", "-"},
         true},
        {"ffmpeg udp",
         {"ffmpeg", "-v", "error", "-rtsp_transport", "udp", "-i", good, "-frames:v", "1", "-f", "null", "-"},
         true},
        {"ffmpeg http",
         {"ffmpeg", "-v", "error", "-rtsp_transport", "http", "-i", good, "-frames:v", "1", "-f", "null",
          "-"},
         true},
        {"gst tcp",
         {"gst-launch-1.0", "-q", "rtspsrc", "location=" + url, "user-id=alice", "user-pw=s3cret",
          "protocols=tcp", "!", "decodebin", "!", "fakesink", "num-buffers=1"},
         true},
        {"ffprobe audio and video",
         {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", good},
         true},
        {"ffmpeg without credentials",
         {"ffmpeg", "-v", "error", "-i", url, "-frames:v", "1", "-f", "null", "-"},
         false},
        {"ffmpeg wrong password",
         {"ffmpeg", "-v", "error", "-i", WithUser(url, "alice:x"), "-frames:v", "1", "-f", "null", "-"},
         false},
        {"gst wrong password",
         {"gst-launch-1.0", "rtspsrc", "location=" + url, "user-id=alice", "user-pw=x", "!", "decodebin", "!",
          "fakesink", "num-buffers=1"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TClientResult r = RunClient(20, c.argv);
        if (c.allowed) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
        } else {
            EXPECT_NE(r.exitCode, 0);
            EXPECT_THAT(r.out + r.err, ::testing::AnyOf(HasSubstr("401"), HasSubstr("Unauthorized")));
        }
        if (std::string(c.name) == "ffprobe audio and video") {
            EXPECT_EQ(r.out, "h264\npcm_s16be\n");
        }
    }
    EXPECT_EQ(FLive->Terminate(10000), 128 + SIGTERM);
    EXPECT_TRUE(FLive->Exited()) << "a clean stop, not the signal's default";
}

// A viewer that plays a live stream to its end takes the end (RTCP BYE), pauses and tears its session down,
// and only then does the server close its connection: a viewer whose connection closes under it fails
// (GStreamer's UDP client reports "Could not connect to server", a pausing one "Received end-of-file").
TEST_F(RtspLiveTest, ViewersPlayingToTheEndLeaveWithoutAnError) {
    TempDir dir;
    // Long enough for a client on a slow machine to join before the end.
    const std::string clip = MakeClip(dir, 6);
    for (const char* protocols : {"tcp", "udp"}) {
        SCOPED_TRACE(protocols);
        const std::string url = Live({clip, "--port", "0", "--stream", "cam", "--gop", "0.5"});
        TClientResult r =
            RunClient(30, {"gst-launch-1.0", "rtspsrc", "location=" + url,
                           std::string("protocols=") + protocols, "!", "decodebin", "!", "fakesink"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr("Got EOS from element")) << r.out;
        EXPECT_EQ(FLive->Wait(20000), 0) << "the stream ends with its input";
    }
    // A player on a busy machine may take seconds from the stream's end to its TEARDOWN: it is still
    // answered.
    const std::string url = Live({clip, "--port", "0", "--stream", "cam", "--gop", "0.5"});
    const TViewerResult slow = PlayToTheEndThenTearDown(url, std::chrono::milliseconds(2500));
    EXPECT_TRUE(slow.played);
    EXPECT_TRUE(slow.byeReceived);
    EXPECT_EQ(slow.teardownStatus, 200) << "the connection closed before the viewer left";
    EXPECT_EQ(FLive->Wait(20000), 0);
}

TEST_F(RtspLiveTest, TunnelUrlIsPrintedWithItsRealPort) {
    TempDir dir;
    const std::string url = Live({MakeClip(dir, 30), "--port", "0", "--tunnel-port", "0", "--stream", "cam"});
    const std::string line = FLive->Line(1, 5000);
    ASSERT_THAT(line, ::testing::StartsWith("RTSP over HTTP: rtsp://127.0.0.1:"));
    const std::string tunnelUrl = line.substr(std::strlen("RTSP over HTTP: "));
    EXPECT_THAT(tunnelUrl, ::testing::EndsWith("/cam"));
    EXPECT_NE(tunnelUrl, url) << "an ephemeral tunnel port of its own";
    TClientResult r = RunClient(20, {"ffmpeg", "-v", "error", "-rtsp_transport", "http", "-i", tunnelUrl,
                                     "-frames:v", "1", "-f", "null", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(FLive->Terminate(10000), 128 + SIGTERM);
    EXPECT_TRUE(FLive->Exited()) << "a clean stop, not the signal's default";
}

TEST_F(RtspLiveTest, FileIsPacedToItsDurationAndItsPicturesArrive) {
    TempDir dir;
    const std::string clip = dir.File("clip.mp4");
    const double seconds = 4.0;
    Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i",
            "sine=sample_rate=48000", "-t", "4", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
            clip});
    const std::string url = Live({clip, "--port", "0"});
    const auto start = Clock::now();
    TClientResult r = RunClient(20, {"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", url, "-map",
                                     "0:v", "-vsync", "passthrough", "-f", "framecrc", "-"});
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(FLive->Wait(20000), 0);
    // From the URL to the stream's end at the client: the paced file plus the encoder's start (a fraction of
    // a second, more on a loaded machine). Unpaced, this clip would convert in a few tenths of a second.
    EXPECT_GE(elapsed, seconds * 0.95);
    EXPECT_LE(elapsed, seconds * 1.05 + 1.0);
    // Of the pictures sent after the client's set-up (its first picture may come before a gap while the
    // session starts playing), at least 95 % arrive; framecrc counts in frames.
    std::istringstream in(r.out);
    std::vector<long> pts;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("0,", 0) == 0) {
            pts.push_back(std::stol(line.substr(line.find(',', 2) + 1)));
        }
    }
    ASSERT_GT(pts.size(), 2u) << r.err;
    // Pictures missing between neighbours. A jump of more than a second is the client moving its time
    // stamps onto the sender's clock when the first RTCP report arrives (late on a loaded machine), not a
    // loss: such a jump counts no missing picture.
    long missing = 0;
    for (std::size_t i = 2; i < pts.size(); ++i) {
        const long step = pts[i] - pts[i - 1];
        if (step > 1 && step <= 25) {
            missing += step - 1;
        }
    }
    const auto received = static_cast<double>(pts.size() - 1);
    EXPECT_GE(received, 0.95 * (received + static_cast<double>(missing))) << missing << " missing";
    EXPECT_GE(static_cast<double>(pts.size()), 0.4 * seconds * 25) << "the client joined too late";
}

TEST_F(RtspLiveTest, PushPublishesToAListeningMediaServer) {
    for (bool pushOnly : {false, true}) {
        SCOPED_TRACE(pushOnly ? "push only" : "served and pushed");
        const int port = FreePort();
        const std::string target = "rtsp://127.0.0.1:" + std::to_string(port) + "/in";
        TClientResult received;
        std::thread listener([&] {
            received = RunClient(25, {"ffmpeg", "-v", "error", "-rtsp_flags", "listen", "-timeout", "20",
                                      "-i", target, "-map", "0:v", "-f", "framecrc", "-"});
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<std::string> argv = {(BuildBinDir() / "quorvex").string(),
                                         "live",
                                         "testsrc2=size=160x120:rate=25:duration=2",
                                         "--format",
                                         "lavfi",
                                         "--port",
                                         "0",
                                         "--push",
                                         "rtsp://user:key@127.0.0.1:" + std::to_string(port) + "/in"};
        if (pushOnly) {
            argv.push_back("--push-only");
        }
        // The listener may take a while to open its port on a loaded machine: try again while it refuses.
        TClientResult live = RunClient(25, argv);
        for (int attempt = 0;
             attempt < 20 && live.exitCode != 0 && live.err.find("Connection refused") != std::string::npos;
             ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            live = RunClient(25, argv);
        }
        listener.join();
        EXPECT_EQ(live.exitCode, 0) << live.err;
        EXPECT_THAT(live.out, ::testing::Not(HasSubstr("key"))) << "the printed URL hides credentials";
        EXPECT_EQ(received.exitCode, 0) << received.err;
        long frames = 0;
        std::istringstream in(received.out);
        for (std::string line; std::getline(in, line);) {
            frames += line.rfind("0,", 0) == 0 ? 1 : 0;
        }
        EXPECT_GE(frames, 45);
    }
}

// Whether the ffmpeg program reads and writes a protocol.
bool FfmpegHasProtocol(const std::string& name) {
    const TClientResult r = RunClient(10, {"ffmpeg", "-hide_banner", "-protocols"});
    const std::size_t output = r.out.find("Output:");
    const auto has = [&](std::size_t from, std::size_t to) {
        std::istringstream in(r.out.substr(from, to - from));
        for (std::string word; in >> word;) {
            if (word == name) {
                return true;
            }
        }
        return false;
    };
    return output != std::string::npos && has(0, output) && has(output, r.out.size());
}

// Publishing to an SRT or RTMP peer (an ffmpeg listening for it), with and without serving the stream here;
// the stream key and passphrase stay out of what the command prints.
class LivePushTest : public RtspLiveTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LivePushTest, PublishesToAListeningPeer) {
    const std::string protocol = GetParam();
    if (!FfmpegHasProtocol(protocol)) {
        GTEST_SKIP() << "this FFmpeg has no " << protocol << " protocol";
    }
    for (bool pushOnly : {false, true}) {
        SCOPED_TRACE(pushOnly ? "push only" : "served and pushed");
        const std::string port = std::to_string(FreePort());
        const std::string secret = "Secret0123456789";
        std::vector<std::string> receiver = {"ffmpeg", "-v", "error"};
        std::string target;
        if (protocol == "srt") {
            target = "srt://127.0.0.1:" + port + "?passphrase=" + secret;
            receiver.insert(receiver.end(),
                            {"-listen_timeout", "20000000", "-i",
                             "srt://127.0.0.1:" + port + "?mode=listener&passphrase=" + secret});
        } else {
            target = "rtmp://127.0.0.1:" + port + "/app/" + secret;
            receiver.insert(receiver.end(), {"-f", "flv", "-listen", "1", "-timeout", "20", "-i", target});
        }
        receiver.insert(receiver.end(), {"-map", "0:v", "-f", "framecrc", "-"});
        std::atomic<bool> listening{true};
        TClientResult received;
        std::thread listener([&] {
            received = RunClient(25, receiver);
            listening = false;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<std::string> argv = {(BuildBinDir() / "quorvex").string(),
                                         "live",
                                         "testsrc2=size=160x120:rate=25:duration=3",
                                         "--format",
                                         "lavfi",
                                         "--port",
                                         "0",
                                         "--push",
                                         target};
        if (pushOnly) {
            argv.push_back("--push-only");
        }
        // The listener may take a while to open its port on a loaded machine: try again while it waits.
        TClientResult live = RunClient(25, argv);
        for (int attempt = 0; attempt < 20 && live.exitCode != 0 && listening; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            live = RunClient(25, argv);
        }
        listener.join();
        EXPECT_EQ(live.exitCode, 0) << live.err;
        EXPECT_THAT(live.out + live.err, ::testing::Not(HasSubstr(secret)));
        if (pushOnly) {
            EXPECT_THAT(live.out, ::testing::StartsWith(protocol + "://127.0.0.1:" + port)) << live.out;
        }
        long frames = 0;
        std::istringstream in(received.out);
        for (std::string line; std::getline(in, line);) {
            frames += line.rfind("0,", 0) == 0 ? 1 : 0;
        }
        // Of 75 pictures, the first few may go while the receiver sets up.
        EXPECT_GE(frames, 60) << received.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, LivePushTest, ::testing::Values("srt", "rtmp"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

// The components in-process: a conversion into "live", the muxer and the server wired as an application
// does, two clients attached, then the server stopped under load.
TEST_F(RtspLiveTest, StopUnderLoadReturnsPromptlyWithEveryFrameGivenBack) {
    using namespace quorvex;
    SetMainThread();
    TAVLiveServer server(nullptr);
    server.SetPort(0);
    server.SetTunnelPort(0);
    server.SetStreamName("load");
    std::atomic<long> taken{0}, released{0};
    TLiveMuxer& muxer = *GlobalLiveMuxer;
    muxer.SetOnFrame([&server](TLiveMuxer*, bool video, AVPacket*) { server.OnFrame(video); });
    server.OnGetFrame = [&](TObject*, bool video, AVPacket** pkt, std::uint8_t** data, std::uint32_t* size,
                            std::int64_t* pts, std::int32_t* duration) {
        muxer.GetFrame(video, pkt, data, size, pts, duration);
        if (*pkt) {
            ++taken;
        }
    };
    server.OnReleaseFrame = [&](TObject*, bool video, AVPacket* pkt) {
        ++released;
        muxer.ReleasePkt(video, pkt);
    };
    server.SetActive(true);
    const std::string url = server.Url();
    ASSERT_THAT(url, ::testing::StartsWith("rtsp://127.0.0.1:"));

    TAVConverter converter(nullptr);
    bool ended = false;
    converter.OnComplete = [&](TObject*) { ended = true; };
    converter.OnError = [&](TObject*, const std::string&, const std::string&, bool&) { ended = true; };
    TempDir dir;
    converter.Convert("-stream_loop -1 -re -i \"" + MakeClip(dir, 2) +
                      "\" -c:v libx264 -preset ultrafast -tune zerolatency -bf 0 -g 12 -pix_fmt yuv420p "
                      "-c:a pcm_s16le -ar 44100 -ac 2 -f live record.mp4");
    {
        TBackgroundProgram c1(
            {"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", url, "-f", "null", "-"});
        TBackgroundProgram c2(
            {"ffmpeg", "-v", "error", "-rtsp_transport", "udp", "-i", url, "-f", "null", "-"});
        const auto until = Clock::now() + std::chrono::milliseconds(1500);
        while (Clock::now() < until) {
            CheckSynchronize(20);
        }
        EXPECT_GT(taken.load(), 10);
        const auto start = Clock::now();
        server.SetActive(false);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(taken.load(), released.load());
        // The conversion is not held up by the stopped server once the muxer lets go.
        muxer.SetActive(false);
        converter.Stop();
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (converter.Busy() && Clock::now() < deadline) {
            CheckSynchronize(20);
        }
        EXPECT_FALSE(converter.Busy());
    }
    EXPECT_EQ(taken.load(), released.load());
    muxer.Clear();
    EXPECT_EQ(muxer.VideoCount() + muxer.AudioCount(), 0);
    muxer.SetOnFrame(nullptr);
    muxer.SetActive(true);
}

TEST_F(RtspLiveTest, NoClientNeverStallsTheConversion) {
    using namespace quorvex;
    SetMainThread();
    TAVLiveServer server(nullptr);
    server.SetPort(0);
    server.SetTunnelPort(0);
    TLiveMuxer& muxer = *GlobalLiveMuxer;
    std::atomic<long> taken{0}, released{0};
    muxer.SetOnFrame([&server](TLiveMuxer*, bool video, AVPacket*) { server.OnFrame(video); });
    server.OnGetFrame = [&](TObject*, bool video, AVPacket** pkt, std::uint8_t** data, std::uint32_t* size,
                            std::int64_t* pts, std::int32_t* duration) {
        muxer.GetFrame(video, pkt, data, size, pts, duration);
        taken += *pkt ? 1 : 0;
    };
    server.OnReleaseFrame = [&](TObject*, bool video, AVPacket* pkt) {
        ++released;
        muxer.ReleasePkt(video, pkt);
    };
    server.SetActive(true);
    TAVConverter converter(nullptr);
    bool completed = false;
    converter.OnComplete = [&](TObject*) { completed = true; };
    // 2 s of input: far more packets than the queues hold, all consumed although nobody watches.
    converter.Convert(
        "-f lavfi -i testsrc2=size=96x64:rate=25:duration=2 -c:v libx264 -preset ultrafast -bf 0 "
        "-pix_fmt yuv420p -f live record.mp4");
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (converter.Busy() && Clock::now() < deadline) {
        CheckSynchronize(20);
    }
    EXPECT_TRUE(completed);
    EXPECT_EQ(taken.load(), 50);
    EXPECT_EQ(released.load(), 50);
    EXPECT_EQ(muxer.VideoCount(), 0);
    server.SetActive(false);
    muxer.SetOnFrame(nullptr);
}

} // namespace
} // namespace qvtest

namespace qvtest {
namespace {

// `quorvex convert` writes into "live" like into any format; with nobody taking the packets the queue fills
// and the conversion waits, and Ctrl-C still stops it.
TEST(LiveConvertCommandTest, ConvertIntoLiveCompletesOrStopsOnInterrupt) {
    const std::string quorvex = (BuildBinDir() / "quorvex").string();
    TClientResult shortRun =
        RunClient(20, {quorvex, "convert", "--cmd",
                       "-f lavfi -i testsrc2=size=96x64:rate=25:duration=0.8 -c:v libx264 "
                       "-preset ultrafast -f live record.mp4"});
    EXPECT_EQ(shortRun.exitCode, 0) << shortRun.err;
    TBackgroundProgram longRun(
        {quorvex, "convert", "--cmd",
         "-f lavfi -i testsrc2=size=96x64:rate=25:duration=30 -c:v libx264 -preset ultrafast "
         "-f live record.mp4"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(longRun.Wait(0), -1) << "the full queue holds the conversion";
    kill(longRun.Pid(), SIGINT);
    EXPECT_EQ(longRun.Wait(10000), 130);
}

} // namespace
} // namespace qvtest
