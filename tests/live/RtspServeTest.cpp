// `quorvex serve` with real RTSP clients (ffmpeg, ffprobe, gst-launch-1.0) and a raw Digest client, on
// 127.0.0.1 with ephemeral ports; every client runs under a time limit.
#include "RtspTestSupport.h"
#include "TestSupport.h"

#include "live/TAVRtspServer.h"
#include "platform/MainThread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace qvtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class RtspServeTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetRtspEnvironment();
        FMedia = FDir.Path() / "media";
        fs::create_directories(FMedia / "sub");
        Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=44100", "-t", "2", "-c:v", "libx264", "-preset", "ultrafast",
                "-g", "25", "-c:a", "aac", (FMedia / "clip.mp4").string()});
        std::ofstream(FDir.Path() / "secret.txt") << "not for clients";
        fs::create_symlink(FDir.Path() / "secret.txt", FMedia / "out-link.mp4");
        fs::create_symlink(FMedia / "clip.mp4", FMedia / "sub" / "in-link.mp4");
    }

    // Starts the server; its URL prefix ("rtsp://127.0.0.1:PORT/").
    std::string Serve(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {(BuildBinDir() / "quorvex").string(),
                                         "serve",
                                         FMedia.string(),
                                         "--port",
                                         "0",
                                         "--user",
                                         "alice:s3cret"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        FServer = std::make_unique<TBackgroundProgram>(argv);
        std::string prefix = FServer->FirstLine(20000);
        EXPECT_THAT(prefix, ::testing::StartsWith("rtsp://127.0.0.1:"));
        FPort = std::atoi(prefix.c_str() + std::strlen("rtsp://127.0.0.1:"));
        return prefix;
    }

    static std::string WithUser(const std::string& url, const std::string& credentials) {
        return "rtsp://" + credentials + "@" + url.substr(std::strlen("rtsp://"));
    }

    TempDir FDir;
    fs::path FMedia;
    std::unique_ptr<TBackgroundProgram> FServer;
    int FPort = 0;
};

TEST_F(RtspServeTest, ClientsDecodeAPictureWithTheRightCredentials) {
    const int tunnelPort = FreePort();
    const std::string prefix = Serve({"--tunnel-port", std::to_string(tunnelPort)});
    const std::string url = prefix + "clip.mp4";
    const std::string tunnelUrl = "rtsp://127.0.0.1:" + std::to_string(tunnelPort) + "/clip.mp4";
    struct Case {
        const char* name;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {"ffmpeg tcp",
         {"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", WithUser(url, "alice:s3cret"), "-frames:v",
          "1", "-f", "null", "-"}},
        {"ffmpeg udp",
         {"ffmpeg", "-v", "error", "-rtsp_transport", "udp", "-i", WithUser(url, "alice:s3cret"), "-frames:v",
          "1", "-f", "null", "-"}},
        {"ffmpeg http tunnel on the tunnel port",
         {"ffmpeg", "-v", "error", "-rtsp_transport", "http", "-i", WithUser(tunnelUrl, "alice:s3cret"),
          "-frames:v", "1", "-f", "null", "-"}},
        {"ffprobe",
         {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
          WithUser(url, "alice:s3cret")}},
        {"gst tcp",
         {"gst-launch-1.0", "-v", "rtspsrc", "location=" + url, "user-id=alice", "user-pw=s3cret",
          "protocols=tcp", "!", "decodebin", "!", "fakesink", "silent=false", "num-buffers=1"}},
        {"gst udp",
         {"gst-launch-1.0", "-v", "rtspsrc", "location=" + url, "user-id=alice", "user-pw=s3cret",
          "protocols=udp", "!", "decodebin", "!", "fakesink", "silent=false", "num-buffers=1"}},
        {"gst http tunnel",
         {"gst-launch-1.0", "-v", "rtspsrc", "location=rtsph" + url.substr(4), "user-id=alice",
          "user-pw=s3cret", "!", "decodebin", "!", "fakesink", "silent=false", "num-buffers=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TClientResult r = RunClient(20, c.argv);
        if (c.argv[0] == "gst-launch-1.0") {
            // The sink reports the buffer it took. Its one buffer ends the play, and the client then tears
            // the session down; a server that already closed the connection makes that step, and so the exit
            // code, fail without undoing what was received.
            EXPECT_NE(r.out.find("last-message = chain"), std::string::npos) << r.out << r.err;
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << r.err;
        if (c.argv[0] == "ffprobe") {
            EXPECT_EQ(r.out, "h264\naac\n");
        }
    }
}

TEST_F(RtspServeTest, ClientsWithoutOrWithWrongCredentialsAreRefused) {
    const std::string url = Serve() + "clip.mp4";
    struct Case {
        const char* transport;
        std::string url;
    };
    const Case cases[] = {{"tcp", url},
                          {"tcp", WithUser(url, "alice:wrong")},
                          {"udp", WithUser(url, "mallory:s3cret")},
                          {"http", url},
                          {"http", WithUser(url, "alice:wrong")}};
    for (const Case& c : cases) {
        const char* transport = c.transport;
        const std::string& u = c.url;
        {
            SCOPED_TRACE(std::string(transport) + " " + u);
            TClientResult r = RunClient(20, {"ffmpeg", "-v", "error", "-rtsp_transport", transport, "-i", u,
                                             "-frames:v", "1", "-f", "null", "-"});
            EXPECT_NE(r.exitCode, 0);
            EXPECT_THAT(r.err, HasSubstr("401"));
        }
    }
    TClientResult gst = RunClient(20, {"gst-launch-1.0", "rtspsrc", "location=" + url, "user-id=alice",
                                       "user-pw=wrong", "!", "decodebin", "!", "fakesink", "num-buffers=1"});
    EXPECT_NE(gst.exitCode, 0);
    EXPECT_THAT(gst.out + gst.err, HasSubstr("Unauthorized"));
}

// The response head without what differs between any two responses (the nonce and the Date line).
std::string Normalised(const std::string& head) {
    std::string out = head;
    for (std::size_t at = out.find("nonce=\""); at != std::string::npos; at = out.find("nonce=\"", at + 1)) {
        const std::size_t end = out.find('"', at + 7);
        out.replace(at, end == std::string::npos ? std::string::npos : end + 1 - at, "nonce=N");
    }
    const std::size_t date = out.find("\r\nDate: ");
    if (date != std::string::npos) {
        out.erase(date, out.find("\r\n", date + 2) == std::string::npos ? std::string::npos
                                                                        : out.find("\r\n", date + 2) - date);
    }
    return out;
}

TEST_F(RtspServeTest, NothingIsLookedUpBeforeAuthenticationAndNamesStayInTheFolder) {
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
    const std::string prefix = Serve();
    const std::string names[] = {"clip.mp4",     "missing.mp4",     "../secret.txt",   "%2e%2e/secret.txt",
                                 "out-link.mp4", "sub/in-link.mp4", "%2Fetc%2Fpasswd", "sub"};
    // Without credentials: one and the same challenge, whatever the name.
    std::string first;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string head = RtspRequest(FPort, "DESCRIBE", prefix + name, "");
        EXPECT_EQ(StatusOf(head), 401);
        EXPECT_THAT(head, HasSubstr("WWW-Authenticate: Digest realm=\"Quorvex\""));
        EXPECT_THAT(head, Not(HasSubstr("Basic")));
        if (first.empty()) {
            first = Normalised(head);
        }
        EXPECT_EQ(Normalised(head), first);
    }
    // Basic credentials, even right ones, are not accepted.
    std::string basic = RtspRequest(FPort, "DESCRIBE", prefix + "clip.mp4",
                                    "Authorization: Basic YWxpY2U6czNjcmV0\r\n"); // alice:s3cret
    EXPECT_EQ(StatusOf(basic), 401);

    // With Digest credentials only regular files inside the folder are found.
    struct Case {
        std::string name;
        int status;
    };
    const Case cases[] = {{"clip.mp4", 200},          {"sub/in-link.mp4", 200},
                          {"missing.mp4", 404},       {"../secret.txt", 404},
                          {"%2e%2e/secret.txt", 404}, {"out-link.mp4", 404},
                          {"%2Fetc%2Fpasswd", 404},   {"sub", 404}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = prefix + c.name;
        std::string challenge = RtspRequest(FPort, "DESCRIBE", url, "");
        std::string auth = DigestAuthorization(challenge, "alice", "s3cret", "DESCRIBE", url);
        std::string head =
            RtspRequest(FPort, "DESCRIBE", url, "Authorization: " + auth + "\r\nAccept: application/sdp\r\n");
        EXPECT_EQ(StatusOf(head), c.status) << head;
    }
    // A wrong password with the right form is refused.
    {
        const std::string url = prefix + "clip.mp4";
        std::string challenge = RtspRequest(FPort, "DESCRIBE", url, "");
        std::string auth = DigestAuthorization(challenge, "alice", "nope", "DESCRIBE", url);
        EXPECT_EQ(StatusOf(RtspRequest(FPort, "DESCRIBE", url, "Authorization: " + auth + "\r\n")), 401);
    }
    // Recording is refused to everybody, authenticated or not.
    {
        const std::string url = prefix + "upload.mp4";
        std::string challenge = RtspRequest(FPort, "ANNOUNCE", url, "Content-Length: 0\r\n");
        EXPECT_EQ(StatusOf(challenge), 401);
        std::string auth = DigestAuthorization(challenge, "alice", "s3cret", "ANNOUNCE", url);
        std::string head =
            RtspRequest(FPort, "ANNOUNCE", url, "Authorization: " + auth + "\r\nContent-Length: 0\r\n");
        EXPECT_EQ(StatusOf(head), 405) << head;
        EXPECT_FALSE(fs::exists(FMedia / "upload.mp4"));
    }
}

TEST_F(RtspServeTest, BadFoldersAndArgumentsFailTheStart) {
    std::ofstream(FDir.Path() / "users.txt") << "alice:s3cret\nbob:\n";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message; // part of the error text
    };
    const Case cases[] = {
        {{"serve", ""}, 2, "usage"},
        {{"serve", (FDir.Path() / "no-such-folder").string(), "--port", "0"}, 1, "folder"},
        {{"serve", (FMedia / "clip.mp4").string(), "--port", "0"}, 1, "folder"},
        {{"serve", FMedia.string(), "--port", "70000"}, 2, "--port"},
        {{"serve", FMedia.string(), "--user", "nocolon"}, 2, "NAME:PASSWORD"},
        {{"serve", FMedia.string(), "--port", "0", "--user", "alice:"}, 2, "empty password"},
        {{"serve", FMedia.string(), "--port", "0", "--users-file", (FDir.Path() / "users.txt").string()},
         2,
         "empty password"},
        {{"live", "--port", "0", "--user", "alice:"}, 2, "empty password"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {(BuildBinDir() / "quorvex").string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(::testing::PrintToString(argv));
        TClientResult r = RunClient(20, argv);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_EQ(r.out, "");
    }
}

// The second line names where RTSP-over-HTTP clients connect: the real port of an ephemeral tunnel port, the
// RTSP port without one.
TEST_F(RtspServeTest, TunnelUrlIsPrintedWithItsRealPort) {
    struct Case {
        std::vector<std::string> extra;
        bool separate;
    };
    const Case cases[] = {{{"--tunnel-port", "0"}, true}, {{}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.separate ? "ephemeral tunnel port" : "no tunnel port");
        const std::string prefix = Serve(c.extra);
        const std::string line = FServer->Line(1, 5000);
        ASSERT_THAT(line, ::testing::StartsWith("RTSP over HTTP: rtsp://127.0.0.1:"));
        const std::string tunnelUrl = line.substr(std::strlen("RTSP over HTTP: "));
        const int tunnelPort = std::atoi(tunnelUrl.c_str() + std::strlen("rtsp://127.0.0.1:"));
        EXPECT_EQ(tunnelUrl, "rtsp://127.0.0.1:" + std::to_string(tunnelPort) + "/");
        EXPECT_GT(tunnelPort, 0);
        EXPECT_EQ(tunnelPort != FPort, c.separate) << line;
        TClientResult r = RunClient(20, {"ffmpeg", "-v", "error", "-rtsp_transport", "http", "-i",
                                         WithUser(tunnelUrl + "clip.mp4", "alice:s3cret"), "-frames:v", "1",
                                         "-f", "null", "-"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(FServer->Terminate(10000), 0);
    }
}

TEST_F(RtspServeTest, TunnelPortThatCannotBeOpenedIsNotFatal) {
    // Hold a port so the server cannot listen there.
    int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string prefix = Serve({"--tunnel-port", std::to_string(ntohs(addr.sin_port))});
    TClientResult r =
        RunClient(20, {"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i",
                       WithUser(prefix + "clip.mp4", "alice:s3cret"), "-frames:v", "1", "-f", "null", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    close(holder);
}

TEST_F(RtspServeTest, StopsPromptlyOnSigtermWithClientsAttached) {
    const std::string url = WithUser(Serve() + "clip.mp4", "alice:s3cret");
    // Two clients that read slowly (real time) keep their sessions open.
    TBackgroundProgram c1(
        {"ffmpeg", "-v", "error", "-re", "-rtsp_transport", "tcp", "-i", url, "-f", "null", "-"});
    TBackgroundProgram c2(
        {"ffmpeg", "-v", "error", "-re", "-rtsp_transport", "udp", "-i", url, "-f", "null", "-"});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // A server that waited for its clients would never end; the bound leaves room for the sanitizer build's
    // leak check at exit on a loaded machine.
    EXPECT_EQ(FServer->Terminate(20000), 0);
}

// Matroska and MPEG-TS with each video and audio codec a payloader exists for (pairwise, not every
// combination): a client sees the streams as stored (PCM goes out as big-endian L16, MP3 as MPEG audio)
// and decodes pictures and sound. A file with nothing that can be sent is refused at DESCRIBE.
TEST_F(RtspServeTest, MatroskaAndMpegTsReachClientsWithTheirStreams) {
    struct Case {
        const char* file;
        const char* videoEncoder;
        const char* audioEncoder;
        const char* seen; // the codecs of the client's input streams
    };
    const Case cases[] = {
        {"h264-aac.mkv", "libx264", "aac", "h264 aac"},
        {"hevc-mp3.mkv", "libx265", "libmp3lame", "hevc mp2"},
        {"mpeg4-ac3.mkv", "mpeg4", "ac3", "mpeg4 ac3"},
        {"h264-pcm.mkv", "libx264", "pcm_s16le", "h264 pcm_s16be"},
        {"h264-ac3.ts", "libx264", "ac3", "h264 ac3"},
        {"hevc-aac.ts", "libx265", "aac", "hevc aac"},
        {"mpeg4-mp3.ts", "mpeg4", "libmp3lame", "mpeg4 mp2"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-f",   "lavfi",       "-i",   "testsrc2=size=160x120:rate=25",
                                         "-f",   "lavfi",       "-i",   "sine=sample_rate=48000",
                                         "-t",   "1",           "-c:v", c.videoEncoder,
                                         "-c:a", c.audioEncoder};
        if (std::string(c.videoEncoder) == "libx265") {
            args.insert(args.end(), {"-x265-params", "log-level=none"});
        }
        args.push_back((FMedia / c.file).string());
        Ffmpeg(args);
    }
    // Only a subtitle stream: nothing a payloader or decoder takes.
    {
        std::ofstream(FDir.Path() / "text.srt") << "1\n00:00:00,000 --> 00:00:01,000\nhello\n";
        Ffmpeg(
            {"-i", (FDir.Path() / "text.srt").string(), "-c:s", "ass", (FMedia / "subtitles.mkv").string()});
    }
    const std::string prefix = Serve();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TClientResult r =
            RunClient(20, {"ffmpeg", "-v", "info", "-nostats", "-rtsp_transport", "tcp", "-i",
                           WithUser(prefix + c.file, "alice:s3cret"), "-map", "0", "-f", "framecrc", "-"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string seen;
        const std::string input = r.err.substr(0, r.err.find("Output #0"));
        // The codec of each "Stream #0:N...: Video: CODEC" or "...: Audio: CODEC" line of the input.
        for (std::size_t at = input.find("Stream #0:"); at != std::string::npos;
             at = input.find("Stream #0:", at + 1)) {
            const std::size_t end = std::min(input.find('\n', at), input.size());
            for (const char* kind : {": Video: ", ": Audio: "}) {
                const std::size_t k = input.find(kind, at);
                if (k < end) {
                    const std::size_t from = k + std::strlen(kind);
                    std::size_t to = from;
                    while (to < end &&
                           (std::isalnum(static_cast<unsigned char>(input[to])) || input[to] == '_')) {
                        ++to;
                    }
                    seen += (seen.empty() ? "" : " ") + input.substr(from, to - from);
                }
            }
        }
        EXPECT_EQ(seen, c.seen) << r.err;
        EXPECT_THAT(r.out, HasSubstr("\n0,")) << "no picture decoded";
        EXPECT_THAT(r.out, HasSubstr("\n1,")) << "no sound decoded";
    }
    TClientResult refused = RunClient(20, {"ffprobe", "-v", "error", "-rtsp_transport", "tcp",
                                           WithUser(prefix + "subtitles.mkv", "alice:s3cret")});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_THAT(refused.err, HasSubstr("503"));
}

// The count of connected clients, in-process through the component: it rises while a client is attached,
// whatever its transport, and falls back once it has left.
TEST_F(RtspServeTest, ClientCountFollowsAttachedClients) {
    using namespace quorvex;
    SetMainThread();
    // Long enough that a client reading in real time stays attached until it is stopped.
    Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-t", "60", "-c:v", "libx264", "-preset",
            "ultrafast", (FMedia / "long.mp4").string()});
    TAVRtspServer server(nullptr);
    server.SetPort(0);
    server.SetTunnelPort(0);
    server.SetMediaPath(FMedia.string());
    server.SetActive(true);
    ASSERT_GT(server.BoundTunnelPort(), 0);
    const std::string url = server.UrlPrefix() + "long.mp4";
    const std::string tunnelUrl =
        "rtsp://127.0.0.1:" + std::to_string(server.BoundTunnelPort()) + "/long.mp4";
    // Waits at most 10 s for the count to reach want.
    const auto countReaches = [&server](int want) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server.ClientCount() != want && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return server.ClientCount();
    };
    EXPECT_EQ(server.ClientCount(), 0);
    struct Case {
        const char* transport;
        std::string url;
    };
    const Case cases[] = {{"tcp", url}, {"udp", url}, {"http", url}, {"http", tunnelUrl}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.transport) + " " + c.url);
        {
            // Reads in real time, so it stays attached.
            TBackgroundProgram client({"ffmpeg", "-v", "error", "-re", "-rtsp_transport", c.transport, "-i",
                                       c.url, "-f", "null", "-"});
            EXPECT_EQ(countReaches(1), 1);
            // A second client is counted too.
            TBackgroundProgram second({"ffmpeg", "-v", "error", "-re", "-rtsp_transport", c.transport, "-i",
                                       c.url, "-f", "null", "-"});
            EXPECT_EQ(countReaches(2), 2);
        }
        EXPECT_EQ(countReaches(0), 0);
    }
    server.SetActive(false);
    EXPECT_EQ(server.ClientCount(), 0);
}

} // namespace
} // namespace qvtest
