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
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace qvtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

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

    // Starts the server (through the command launcher when one is given, which ends by running its
    // arguments in its own process); its URL prefix ("rtsp://127.0.0.1:PORT/").
    std::string Serve(std::vector<std::string> extra = {}, std::vector<std::string> launcher = {}) {
        std::vector<std::string> argv = launcher;
        argv.insert(argv.end(), {(BuildBinDir() / "quorvex").string(), "serve", FMedia.string(), "--port",
                                 "0", "--user", "alice:s3cret"});
        argv.insert(argv.end(), extra.begin(), extra.end());
        FServer = std::make_unique<TBackgroundProgram>(argv);
        std::string prefix = FServer->FirstLine(20000);
        EXPECT_THAT(prefix, ::testing::StartsWith("rtsp://127.0.0.1:"));
        FPort = std::atoi(prefix.c_str() + std::strlen("rtsp://127.0.0.1:"));
        return prefix;
    }

    // The status of an authenticated request (a challenge first, then the answer to it), -1 when no answer
    // came within timeoutSeconds.
    int Authenticated(const std::string& method, const std::string& url, const std::string& extraHeaders = "",
                      int timeoutSeconds = 5) {
        const std::string challenge = RtspRequest(FPort, method, url, "");
        const std::string auth = DigestAuthorization(challenge, "alice", "s3cret", method, url);
        return StatusOf(RtspRequest(FPort, method, url, "Authorization: " + auth + "\r\n" + extraHeaders,
                                    timeoutSeconds));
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
        // The client's exit code covers the whole session: its one buffer ends the play, and the client then
        // pauses and tears the session down, which fails when the server has closed the connection.
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        if (c.argv[0] == "gst-launch-1.0") {
            // The sink reports the buffer it took.
            EXPECT_NE(r.out.find("last-message = chain"), std::string::npos) << r.out << r.err;
        }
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
        EXPECT_EQ(FServer->Terminate(10000), 128 + SIGTERM);
        EXPECT_TRUE(FServer->Exited()) << "a clean stop, not the signal's default";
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
    EXPECT_EQ(FServer->Terminate(20000), 128 + SIGTERM);
    EXPECT_TRUE(FServer->Exited()) << "a clean stop, not the signal's default";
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

// A request announcing a body above the server's limit is refused before the body is read, over RTSP, as an
// HTTP POST and tunnelled inside one: four connections each streaming 32 MiB of such a body leave the
// server's memory where it was, and other clients are served afterwards.
TEST_F(RtspServeTest, OversizedRequestBodiesAreRefusedBeforeTheyAreRead) {
    const std::string prefix = Serve();
    constexpr std::size_t kBody = 32u << 20;
    constexpr int kConnections = 4;
    // A tunnelled request is sent whole in base64 groups of four characters ("AAAA" is three zero bytes).
    std::string inner = "SET_PARAMETER " + prefix +
                        " RTSP/1.0\r\nCSeq: 1\r\nContent-Type: text/parameters\r\n"
                        "Content-Length: 1073741824\r\nX-Pad: ";
    while ((inner.size() + 4) % 3 != 0) {
        inner += 'x';
    }
    inner += "\r\n\r\n";
    struct Case {
        const char* name;
        bool tunnelled; // a GET with the same session cookie opens the tunnel first
        std::string head;
        char fill;
    };
    const Case cases[] = {
        {"RTSP SET_PARAMETER", false,
         "SET_PARAMETER " + prefix +
             " RTSP/1.0\r\nCSeq: 1\r\nContent-Type: text/parameters\r\n"
             "Content-Length: 1073741824\r\n\r\n",
         '\0'},
        {"HTTP POST", false, "POST /clip.mp4 HTTP/1.0\r\nContent-Length: 1073741824\r\n\r\n", '\0'},
        {"tunnelled SET_PARAMETER", true,
         "POST /clip.mp4 HTTP/1.0\r\nx-sessioncookie: COOKIE\r\nContent-Type: "
         "application/x-rtsp-tunnelled\r\n"
         "Content-Length: 32767\r\n\r\n" +
             Base64(inner),
         'A'},
    };
    int cookie = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = ResidentKiB(FServer->Pid());
        ASSERT_GT(before, 0);
        std::vector<int> sockets;
        std::size_t refusedEarly = 0;
        for (int i = 0; i < kConnections; ++i) {
            std::string head = c.head;
            if (c.tunnelled) {
                const std::string name = "qvtest" + std::to_string(++cookie);
                head.replace(head.find("COOKIE"), 6, name);
                std::size_t unused = 0;
                const int get = SendBody(FPort,
                                         "GET /clip.mp4 HTTP/1.0\r\nx-sessioncookie: " + name +
                                             "\r\nAccept: application/x-rtsp-tunnelled\r\n\r\n",
                                         0, '\0', &unused);
                ASSERT_GE(get, 0);
                timeval tv{5, 0};
                setsockopt(get, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                char reply[256];
                ASSERT_GT(recv(get, reply, sizeof reply, 0), 0) << "no answer to the tunnel's GET";
                sockets.push_back(get);
            }
            std::size_t sent = 0;
            const int fd = SendBody(FPort, head, kBody, c.fill, &sent);
            ASSERT_GE(fd, 0);
            sockets.push_back(fd);
            refusedEarly += sent < kBody ? 1 : 0;
        }
        const long after = ResidentKiB(FServer->Pid());
        for (int fd : sockets) {
            close(fd);
        }
        EXPECT_EQ(refusedEarly, static_cast<std::size_t>(kConnections)) << "bodies were read";
        EXPECT_LT(after - before, 32 * 1024) << before << " KiB before, " << after << " KiB after";
    }
    EXPECT_EQ(Authenticated("DESCRIBE", prefix + "clip.mp4"), 200);
}

// A Digest answer counts for the URI it was computed for (absolute or as a path) and for the server's
// realm only.
TEST_F(RtspServeTest, DigestAnswersCountForTheRequestedUriAndTheServersRealmOnly) {
    fs::copy_file(FMedia / "clip.mp4", FMedia / "other.mp4");
    const std::string prefix = Serve();
    const std::string url = prefix + "clip.mp4";
    struct Case {
        const char* name;
        std::string realm; // "" for the server's
        std::string uri;
        int status;
    };
    const Case cases[] = {
        {"the request's URI", "", url, 200},
        {"the request's path", "", "/clip.mp4", 200},
        {"another file's URI", "", prefix + "other.mp4", 401},
        {"another file's path", "", "/other.mp4", 401},
        {"a longer path", "", "/clip.mp4/stream=0", 401},
        {"a realm of the client's choice", "Elsewhere", url, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string challenge = RtspRequest(FPort, "DESCRIBE", url, "");
        const std::string realm = c.realm.empty() ? ChallengeParam(challenge, "realm") : c.realm;
        const std::string auth = DigestAuthorizationFor(realm, ChallengeParam(challenge, "nonce"), "alice",
                                                        "s3cret", "DESCRIBE", c.uri);
        const std::string head =
            RtspRequest(FPort, "DESCRIBE", url, "Authorization: " + auth + "\r\nAccept: application/sdp\r\n");
        EXPECT_EQ(StatusOf(head), c.status) << head;
    }
}

// Whether a name stays inside the folder is decided at every request, not once: a served file replaced by a
// link to a file outside is not served any more.
TEST_F(RtspServeTest, AServedFileReplacedByALinkOutsideTheFolderIsNotServed) {
    fs::copy_file(FMedia / "clip.mp4", FDir.Path() / "outside.mp4");
    fs::copy_file(FMedia / "clip.mp4", FMedia / "swapped.mp4");
    const std::string url = Serve() + "swapped.mp4";
    EXPECT_EQ(Authenticated("DESCRIBE", url, "Accept: application/sdp\r\n"), 200);
    fs::remove(FMedia / "swapped.mp4");
    fs::create_symlink(FDir.Path() / "outside.mp4", FMedia / "swapped.mp4");
    EXPECT_EQ(Authenticated("DESCRIBE", url, "Accept: application/sdp\r\n"), 404);
    TClientResult r = RunClient(20, {"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i",
                                     WithUser(url, "alice:s3cret"), "-frames:v", "1", "-f", "null", "-"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_THAT(r.err, HasSubstr("404"));
}

// Every spelling of a name reaches the same file, and spellings do not pile up in the server: thousands of
// requests, each spelling clip.mp4 differently, leave its memory where it was.
TEST_F(RtspServeTest, SpellingsOfANameDoNotPileUpInTheServer) {
    // A name of letters whose codes have a letter for a hex digit, so most characters have three spellings.
    const std::string name = "klmnoz.mkv";
    fs::copy_file(FMedia / "clip.mp4", FMedia / name);
    const std::string prefix = Serve();
    // Each character of the name as itself, as %XX or as %xx.
    std::vector<std::string> spellings;
    int variants = 1;
    for (std::size_t i = 0; i < name.size(); ++i) {
        variants *= 3;
    }
    for (int v = 0; v < variants && spellings.size() < 3000; ++v) {
        std::string spelling;
        int choice = v;
        for (char ch : name) {
            char hex[4];
            std::snprintf(hex, sizeof hex, choice % 3 == 1 ? "%%%02X" : "%%%02x",
                          static_cast<unsigned char>(ch));
            spelling += choice % 3 == 0 ? std::string(1, ch) : std::string(hex);
            choice /= 3;
        }
        if (std::find(spellings.begin(), spellings.end(), spelling) == spellings.end()) {
            spellings.push_back(spelling);
        }
    }
    ASSERT_EQ(spellings.size(), 3000u);
    EXPECT_EQ(Authenticated("DESCRIBE", prefix + "%6Blmn%6fz.mkv", "Accept: application/sdp\r\n"), 200);
    // A PLAY outside a session names the file (and passes the access check) without preparing it.
    const auto play = [&](const std::string& spelling) { return Authenticated("PLAY", prefix + spelling); };
    for (std::size_t i = 0; i < 200; ++i) {
        EXPECT_EQ(play(spellings[i]), 454);
    }
    const long before = ResidentKiB(FServer->Pid());
    for (std::size_t i = 200; i < 3000; ++i) {
        ASSERT_EQ(play(spellings[i]), 454) << spellings[i];
    }
    const long after = ResidentKiB(FServer->Pid());
    // The address sanitizer keeps freed memory in its quarantine (256 MB) instead of reusing it, so the
    // resident size says nothing about what the server holds there: the bound is checked without it.
    if (!kAddressSanitizer) {
        EXPECT_LT(after - before, 8 * 1024) << before << " KiB before, " << after << " KiB after";
    }
}

// MPEG program streams (DVD VOB, MPEG-1/2 PS, whatever their name) are refused as unsupported media when a
// client asks for their description or sets them up, and clients that try to play them never end the server.
TEST_F(RtspServeTest, MpegProgramStreamsAreRefusedAndNeverEndTheServer) {
    struct Case {
        const char* file;
        const char* format;
        const char* audio;
    };
    const Case cases[] = {
        {"dvd.vob", "vob", "ac3"}, {"program.mpg", "mpeg", "mp2"}, {"named.mp4", "mpeg", "mp2"}};
    for (const Case& c : cases) {
        Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=5", "-f", "lavfi", "-i",
                "sine=sample_rate=48000:duration=5", "-c:v", "mpeg2video", "-c:a", c.audio, "-f", c.format,
                (FMedia / c.file).string()});
    }
    const std::string prefix = Serve();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(Authenticated("DESCRIBE", prefix + c.file, "Accept: application/sdp\r\n"), 415);
        EXPECT_EQ(
            Authenticated("SETUP", prefix + c.file, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"),
            415);
        for (const char* transport : {"tcp", "udp", "tcp"}) {
            TClientResult r =
                RunClient(20, {"ffmpeg", "-v", "error", "-rtsp_transport", transport, "-i",
                               WithUser(prefix + c.file, "alice:s3cret"), "-t", "1", "-f", "null", "-"});
            ASSERT_EQ(FServer->Wait(0), -1) << "the server ended";
        }
    }
    EXPECT_EQ(Authenticated("DESCRIBE", prefix + "clip.mp4", "Accept: application/sdp\r\n"), 200);
}

// A file whose pictures never come (an audio book cut after its index) cannot be made ready for streaming:
// its DESCRIBE is answered with an error after a bounded wait, and a client asking for another file meanwhile
// is answered first.
TEST_F(RtspServeTest, AFileThatNeverGetsReadyHoldsUpNoOtherClient) {
    const fs::path whole = FDir.Path() / "whole.m4b";
    Ffmpeg(
        {"-f", "lavfi", "-i", "sine=duration=10", "-c:a", "aac", "-movflags", "+faststart", whole.string()});
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t media = bytes.find("mdat");
    ASSERT_NE(media, std::string::npos);
    std::ofstream(FMedia / "cut.m4b", std::ios::binary) << bytes.substr(0, media + 12);
    const std::string prefix = Serve();
    using Clock = std::chrono::steady_clock;
    std::atomic<int> slowStatus{0};
    Clock::time_point slowAnswered{};
    std::thread slow([&] {
        slowStatus = Authenticated("DESCRIBE", prefix + "cut.m4b", "Accept: application/sdp\r\n", 60);
        slowAnswered = Clock::now();
    });
    // Let the slow request reach the server first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Authenticated("DESCRIBE", prefix + "clip.mp4", "Accept: application/sdp\r\n", 60), 200);
    const Clock::time_point otherAnswered = Clock::now();
    slow.join();
    EXPECT_GE(slowStatus.load(), 400) << "a file that cannot be streamed gets an error answer";
    EXPECT_LT(otherAnswered, slowAnswered) << "the other client waited for the slow file";
}

// Damaged H.265 parameter sets leave the payloader without a configuration record, and given pictures then
// it loops for ever and takes memory by the hundred megabytes a second. The server's memory stays put, and it
// goes on serving.
TEST_F(RtspServeTest, DamagedHevcPicturesDoNotTakeTheServersMemory) {
    const fs::path corpus = CorpusDir();
    if (corpus.empty() || !fs::exists(corpus / "ts_hevc_854x480.ts")) {
        GTEST_SKIP() << "the media corpus is not beside the project";
    }
    std::ifstream in(corpus / "ts_hevc_854x480.ts", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 3000u);
    // Two flipped bits: one in the sequence parameter set, one in the encoder's information message.
    bytes[649] = static_cast<char>(bytes[649] ^ 0x40);
    bytes[2952] = static_cast<char>(bytes[2952] ^ 0x02);
    std::ofstream(FMedia / "damaged.ts", std::ios::binary) << bytes;
    const std::string prefix = Serve();
    const long before = ResidentKiB(FServer->Pid());
    ASSERT_GT(before, 0);
    std::atomic<bool> answered{false};
    std::thread client([&] {
        Authenticated("DESCRIBE", prefix + "damaged.ts", "Accept: application/sdp\r\n", 30);
        answered = true;
    });
    long most = before;
    for (int i = 0; i < 150 && !answered; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        most = std::max(most, ResidentKiB(FServer->Pid()));
    }
    client.join();
    EXPECT_LT(most - before, 200 * 1024) << "KiB taken while the damaged file was asked for";
    EXPECT_EQ(FServer->Wait(0), -1) << "the server ended";
    EXPECT_EQ(Authenticated("DESCRIBE", prefix + "clip.mp4", "Accept: application/sdp\r\n"), 200);
}

// With few descriptors and more idle connections than fit, the server neither spins on accepting nor stops
// serving: it stays nearly idle while they are held, and a login gets through meanwhile and afterwards.
TEST_F(RtspServeTest, ConnectionsBeyondTheDescriptorLimitNeitherSpinNorStopTheServer) {
    const std::string prefix = Serve({}, {"sh", "-c", "ulimit -n 64 && exec \"$@\"", "sh"});
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i) {
        std::size_t unused = 0;
        const int fd = SendBody(FPort, "", 0, '\0', &unused, 1);
        if (fd >= 0) {
            idle.push_back(fd);
        }
    }
    EXPECT_GE(idle.size(), 60u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const long start = CpuTicks(FServer->Pid());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long used = CpuTicks(FServer->Pid()) - start;
    ASSERT_GE(start, 0);
    // Two seconds of waiting, of which a fifth of one processor at most went into the server.
    EXPECT_LT(used, 2 * ticksPerSecond / 5) << used << " ticks";
    EXPECT_EQ(Authenticated("DESCRIBE", prefix + "clip.mp4", "Accept: application/sdp\r\n"), 200)
        << "while the idle connections are held";
    for (int fd : idle) {
        close(fd);
    }
    int status = -1;
    for (int attempt = 0; attempt < 10 && status != 200; ++attempt) {
        status = Authenticated("DESCRIBE", prefix + "clip.mp4", "Accept: application/sdp\r\n");
        if (status != 200) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_EQ(status, 200) << "after they are gone";
    EXPECT_EQ(FServer->Wait(0), -1);
}

} // namespace
} // namespace qvtest
