// The server components against the recording stand-in of the RTSP library (FakeLive555.cpp): what
// reaches the library, in which order, and what the components do with its answers.
#include "binding/avlib.h"
#include "live/Live555Lib.h"
#include "live/TAVLiveServer.h"
#include "live/TAVRtspServer.h"
#include "platform/Exception.h"
#include "platform/MainThread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace quorvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The fixture points the global library path at the recording library before each test; Calls and
// Callback read that library through dlsym on LiveHandle, so they see whatever the components
// loaded.
class LiveComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMainThread();
        live555 = QV_FAKE_LIVE_DIR "libqvlive555.so";
    }

    // The stand-in's log lines.
    static std::vector<std::string> Calls() {
        // The symbol is looked up on every call, and without it the log counts as empty; the
        // returned text is split into one string per line.
        auto log = reinterpret_cast<const char* (*)()>(dlsym(LiveHandle, "fake_live_log"));
        std::vector<std::string> lines;
        std::istringstream in(log ? log() : "");
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    static LiveEncoderCallback* Callback() {
        auto get = reinterpret_cast<LiveEncoderCallback* (*)()>(dlsym(LiveHandle, "fake_live_callback"));
        return get ? get() : nullptr;
    }
};

// The constructor loads the library, so a bad path must throw with a message naming the file and
// leave LiveLoaded false.
TEST_F(LiveComponentTest, MissingLibraryFailsTheConstructor) {
    live555 = "/nonexistent/libqvlive555.so";
    try {
        TAVLiveServer server(nullptr);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_THAT(e.Message(), HasSubstr("Can not load "));
        EXPECT_THAT(e.Message(), HasSubstr("libqvlive555.so"));
    }
    EXPECT_FALSE(LiveLoaded);
}

TEST_F(LiveComponentTest, LiveServerPassesMaskPortsAndUsers) {
    struct Case {
        bool audio, video;
        int port;
        const char* want;
    };
    // The mask has bit 1 for video and bit 2 for audio, so video alone is 1, both are 3 and audio
    // alone is 2; a port of 70000 arrives as 70000 - 65536 = 4464 in the 16-bit port; the tunnel
    // port is 80 and auth is 0 with no users.
    const Case cases[] = {{false, true, 554, "live_init 1 554 80 0 cam"},
                          {true, true, 70000, "live_init 3 4464 80 0 cam"},
                          {true, false, 8554, "live_init 2 8554 80 0 cam"}};
    for (const Case& c : cases) {
        TAVLiveServer server(nullptr);
        server.SetAudioStream(c.audio);
        server.SetVideoStream(c.video);
        server.SetPort(c.port);
        server.SetStreamName("cam");
        server.SetActive(true);
        server.SetActive(false);
        const std::vector<std::string> lines = Calls();
        ASSERT_GE(lines.size(), 3U);
        // Each activation cycle logs init, start and release; whichever order the last two come
        // in, the init is third from the end.
        EXPECT_EQ(lines[lines.size() - 3], c.want);
    }
    TAVLiveServer server(nullptr);
    server.SetStreamName("cam");
    server.AccessControls()->AddUser("bob", "b-pass");
    server.AccessControls()->AddUser("amy", "a-pass");
    // Two users turn auth on; the second SetActive(true) on a running server must not init again.
    server.SetActive(true);
    server.SetActive(true);
    server.SetActive(false);
    // One snapshot of the log, taken once the loop thread has been joined: it appends while it runs.
    const std::vector<std::string> all = Calls();
    ASSERT_GE(all.size(), 5U);
    const std::vector<std::string> tail(all.end() - 5, all.end());
    // The loop thread's start may come anywhere after the init (even after the release, when the thread
    // was slow to start): check the init first, the users' order, and one release of the same handle.
    EXPECT_EQ(tail[0], "live_init 3 554 80 1 cam");
    std::vector<std::string> users, releases;
    for (const std::string& line : tail) {
        // rfind with position 0 matches only at the start, which makes it a starts-with test.
        if (line.rfind("live_addUser ", 0) == 0) {
            users.push_back(line);
        } else if (line.rfind("live_uninit ", 0) == 0) {
            releases.push_back(line);
        }
    }
    ASSERT_EQ(releases.size(), 1U);
    // The handle is taken from the release so the users and the loop start can be tied to the same
    // server instance.
    const std::string handle = releases[0].substr(std::strlen("live_uninit "));
    EXPECT_THAT(users, ElementsAre("live_addUser " + handle + " bob", "live_addUser " + handle + " amy"));
    EXPECT_TRUE(std::find(tail.begin(), tail.end(), "live_start " + handle) != tail.end());
    // Only one init for two activations, and no second release.
    server.Stop();
    EXPECT_EQ(Calls().size(), all.size());
}

TEST_F(LiveComponentTest, FramesReachTheLibraryOnlyWhileActive) {
    TAVLiveServer server(nullptr);
    int got = 0, released = 0;
    // payload is static so the handlers can use it without capture; its address is only passed
    // around as a packet token.
    static std::uint8_t payload[10] = {};
    server.OnGetFrame = [&](TObject*, bool, AVPacket** pkt, std::uint8_t** data, std::uint32_t* size,
                            std::int64_t*, std::int32_t*) {
        ++got;
        *pkt = reinterpret_cast<AVPacket*>(payload);
        *data = payload;
        *size = sizeof(payload);
    };
    server.OnReleaseFrame = [&](TObject*, bool, AVPacket* pkt) {
        EXPECT_EQ(pkt, reinterpret_cast<AVPacket*>(payload));
        ++released;
    };
    // Before activation OnFrame does not reach the library, so the handler is not called.
    server.OnFrame(true);
    EXPECT_EQ(got, 0);
    server.SetActive(true);
    server.OnFrame(true);
    server.OnFrame(false);
    // Each active OnFrame goes through the library's onFrame, which takes a frame through GetFrame
    // and hands it straight back through ReleaseFrame.
    EXPECT_EQ(got, 2);
    EXPECT_EQ(released, 2);
    {
        // The loop thread may log its start at any point: the last frame record is what counts.
        const auto calls = Calls();
        const auto last = std::find_if(calls.rbegin(), calls.rend(),
                                       [](const std::string& c) { return c.rfind("got ", 0) == 0; });
        ASSERT_NE(last, calls.rend());
        // "got 1 10" means the callback reported the server active and passed the 10-byte payload.
        EXPECT_EQ(*last, "got 1 10");
    }
    // After the stop the record still exists; a frame taken then reports the server inactive.
    LiveEncoderCallback* cb = Callback();
    server.SetActive(false);
    const std::size_t before = Calls().size();
    server.OnFrame(true);
    EXPECT_EQ(Calls().size(), before);
    void* pkt = nullptr;
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::int64_t pts = 0;
    std::int32_t duration = 0;
    EXPECT_EQ(cb->GetFrame(cb->arg, 1, &pkt, &data, &size, &pts, &duration), 0);
    EXPECT_EQ(got, 3);
}

TEST_F(LiveComponentTest, FailedStartsLeaveTheServersInactive) {
    TAVLiveServer live(nullptr);
    live.SetStreamName("fail");
    EXPECT_THROW(
        {
            try {
                // The library answers a stream name of fail with a zero handle; the component must
                // throw this message and stay inactive.
                live.SetActive(true);
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), "Can not init live555");
                throw;
            }
        },
        Exception);
    EXPECT_FALSE(live.Active());
    TAVRtspServer rtsp(nullptr);
    rtsp.SetMediaPath("fail");
    EXPECT_THROW(rtsp.SetActive(true), Exception);
    EXPECT_FALSE(rtsp.Active());
    const std::size_t before = Calls().size();
    rtsp.SetActive(false);
    EXPECT_EQ(Calls().size(), before) << "nothing to release after a failed start";
}

TEST_F(LiveComponentTest, RtspServerStartsOnceAndStopsAfterItsLoop) {
    TAVRtspServer server(nullptr);
    server.SetMediaPath("/media");
    // 70000 again arrives as 4464, and with one user auth is 1.
    server.SetPort(70000);
    server.SetTunnelPort(8080);
    server.AccessControls()->AddUser("u1", "p1");
    server.SetActive(true);
    server.SetActive(true);
    EXPECT_EQ(server.UrlPrefix(), "rtsp://fake:1/");
    server.SetActive(false);
    std::vector<std::string> calls = Calls();
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls[0], "rtsp_init 4464 8080 1 /media");
    EXPECT_EQ(calls[1].rfind("rtsp_addUser ", 0), 0u);
    // The release comes only after the loop has ended.
    EXPECT_EQ(calls[calls.size() - 2].rfind("rtsp_loop_end ", 0), 0u);
    EXPECT_EQ(calls.back().rfind("rtsp_uninit ", 0), 0u);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& l) { return l.rfind("rtsp_init", 0) == 0; }),
              1);
}

TEST_F(LiveComponentTest, ClientCountAndTunnelPortComeFromTheRunningServer) {
    TAVLiveServer live(nullptr);
    TAVRtspServer rtsp(nullptr);
    auto setClients = reinterpret_cast<void (*)(std::int32_t)>(dlsym(LiveHandle, "fake_live_set_clients"));
    ASSERT_NE(setClients, nullptr);
    // The library reports three clients whenever it is asked with a nonzero handle.
    setClients(3);
    rtsp.SetMediaPath("/media");
    // A generic lambda checks both server types: while stopped they answer 0 clients and tunnel
    // port -1 even though the library would report 3; while running they relay its answers, and a
    // tunnel port of 0 comes back as the 40000 the library reports.
    const auto check = [](auto& server, int tunnelPort) {
        const int expected = tunnelPort == 0 ? 40000 : tunnelPort;
        EXPECT_EQ(server.ClientCount(), 0) << "stopped";
        EXPECT_EQ(server.BoundTunnelPort(), -1);
        server.SetTunnelPort(tunnelPort);
        server.SetActive(true);
        EXPECT_EQ(server.ClientCount(), 3);
        EXPECT_EQ(server.BoundTunnelPort(), expected);
        server.SetActive(false);
        EXPECT_EQ(server.ClientCount(), 0);
        EXPECT_EQ(server.BoundTunnelPort(), -1);
    };
    for (int tunnelPort : {0, 8080}) {
        SCOPED_TRACE(tunnelPort);
        check(live, tunnelPort);
        check(rtsp, tunnelPort);
    }
}

TEST_F(LiveComponentTest, LibraryWithoutTheOptionalEntryPointsStillServes) {
    // The older build lacks getClientCount and getTunnelPort; loading it must still succeed,
    // leaving both pointers null.
    UnloadLiveLibs();
    live555 = QV_FAKE_OLD_LIVE_DIR "libqvlive555.so";
    {
        TAVLiveServer live(nullptr);
        ASSERT_TRUE(LiveLoaded);
        EXPECT_EQ(live555_getClientCount, nullptr);
        EXPECT_EQ(live555_getTunnelPort, nullptr);
        int released = 0;
        static std::uint8_t payload[4] = {};
        live.OnGetFrame = [&](TObject*, bool, AVPacket** pkt, std::uint8_t** data, std::uint32_t* size,
                              std::int64_t*, std::int32_t*) {
            *pkt = reinterpret_cast<AVPacket*>(payload);
            *data = payload;
            *size = sizeof(payload);
        };
        live.OnReleaseFrame = [&](TObject*, bool, AVPacket*) { ++released; };
        live.SetActive(true);
        EXPECT_TRUE(live.Active());
        live.OnFrame(true);
        EXPECT_EQ(released, 1);
        // Without the queries both values are -1 even while the server runs.
        EXPECT_EQ(live.ClientCount(), -1);
        EXPECT_EQ(live.BoundTunnelPort(), -1);
        live.SetActive(false);
        TAVRtspServer rtsp(nullptr);
        rtsp.SetMediaPath("/media");
        rtsp.SetActive(true);
        EXPECT_EQ(rtsp.ClientCount(), -1);
        rtsp.SetActive(false);
    }
    UnloadLiveLibs();
    // The next load binds them again.
    live555 = QV_FAKE_LIVE_DIR "libqvlive555.so";
    LoadLiveLibs();
    EXPECT_NE(live555_getClientCount, nullptr);
}

TEST_F(LiveComponentTest, UrlKeepsWhatFitsTheBuffer) {
    TAVLiveServer server(nullptr);
    server.SetActive(true);
    const std::string url = server.Url();
    // The library writes a URL of over 400 characters with strncpy limited to size - 1 and a final
    // NUL, so a length of 255 means the component passes a 256-byte buffer.
    EXPECT_EQ(url.size(), 255u);
    EXPECT_EQ(url.rfind("rtsp://fake/", 0), 0u);
    server.SetActive(false);
}

TEST(AccessControlsTest, AssignCopiesItemsAndIndexesAreChecked) {
    TAccessControls a(nullptr), b(nullptr);
    a.AddUser("x", "1");
    a.AddUser("y", "2");
    b.AddUser("old", "0");
    // Assign replaces b's existing item, leaving only copies of a's two items with their own
    // indexes.
    b.Assign(a);
    ASSERT_EQ(b.Count(), 2);
    EXPECT_EQ(b.GetItem(1)->UserName(), "y");
    EXPECT_EQ(b.GetItem(1)->Password(), "2");
    EXPECT_EQ(b.GetItem(0)->DisplayName(), "x");
    EXPECT_EQ(b.GetItem(1)->Index(), 1);
    // SetItem copies a's second item over b's first.
    b.SetItem(0, *a.GetItem(1));
    EXPECT_EQ(b.GetItem(0)->UserName(), "y");
    // Indexes outside 0 to Count() - 1 throw instead of returning null.
    EXPECT_THROW(b.GetItem(2), Exception);
    EXPECT_THROW(b.GetItem(-1), Exception);
}

} // namespace
} // namespace quorvex
