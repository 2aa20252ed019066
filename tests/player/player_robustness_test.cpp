// Bad input and repeated open/close: damaged files and a missing file, blocking and not, must end in an
// open or a clear error, never a crash or a hang; cycles of open, seek, pause and close (also while the
// open is still running) leave no thread behind and no memory growth.
#include "PlayerHarness.h"

#include "platform/Exception.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace quorvex {
namespace {

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

class PlayerRobustness : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SetMainThread();
    }
};

TEST_F(PlayerRobustness, DamagedFilesOpenOrFailClearly) {
    if (!playertest::HaveCorpus()) {
        GTEST_SKIP() << "no corpus";
    }
    const char* files[] = {"damaged_bmp_short_file.bmp",
                           "damaged_m4b_truncated_after_moov.m4b",
                           "damaged_mkv_crc_invalid_hash.mkv",
                           "damaged_mkv_live_unknown_size_junk.mkv",
                           "damaged_mkv_unknown_sized_nonmaster.mkv",
                           "damaged_mp4_malformed_free_box_no_moov.mp4",
                           "damaged_mp4_truncated_64bit.mp4",
                           "damaged_webm_vp9_invalid_bitstream.webm"};
    { TAVPlayer warmUp(nullptr); } // SDL's own threads start with the first player
    const int threads = ThreadCount();
    for (const char* name : files) {
        const std::string path = playertest::Corpus(name);
        TAVPlayer player(nullptr);
        TPlayerProbe probe(player);
        std::string blockingError;
        try {
            player.OpenMovie(path, false, true);
            EXPECT_EQ(probe.started, 1) << name;
            PumpUntil([&] { return probe.finished > 0; }, 1.0);
        } catch (const Exception& e) {
            blockingError = e.what();
            EXPECT_EQ(blockingError.rfind("Failed to open the file:", 0), 0u)
                << name << ": " << blockingError;
            EXPECT_FALSE(player.Playing()) << name;
        }
        player.CloseMovie();

        player.OpenMovie(path);
        ASSERT_TRUE(
            PumpUntil([&] { return probe.started + probe.errors > (blockingError.empty() ? 1 : 0); }, 30))
            << name << " neither opened nor failed";
        if (blockingError.empty()) {
            EXPECT_EQ(probe.errors, 0) << name << ": " << probe.errorText;
            PumpUntil([&] { return probe.finished > 0; }, 1.0);
        } else {
            // The same failure: the blocking text is the prefix, the message and the last FFmpeg error.
            EXPECT_EQ(blockingError.find(probe.errorText), std::string("Failed to open the file:").size())
                << name << ": " << blockingError << " / " << probe.errorText;
        }
        player.CloseMovie();
        EXPECT_FALSE(player.Playing());
    }
    EXPECT_LE(ThreadCount(), threads);
}

TEST_F(PlayerRobustness, OpenCloseCyclesLeaveNothingBehind) {
    const std::string clip = playertest::AVClip(2.0);
    ASSERT_FALSE(clip.empty());
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    auto cycle = [&](int i) {
        const bool block = i % 2 == 0;
        switch (i % 5) {
        case 0: // close while the open thread may still be opening
            player.OpenMovie(clip, false, false);
            player.CloseMovie();
            return;
        case 1:
            player.OpenMovie(clip, true, block);
            break;
        default:
            player.OpenMovie(clip, false, block);
            break;
        }
        // A blocking paused open keeps its first step frozen until Play, so there is no picture to wait for.
        const int pictures = probe.pictures;
        PumpUntil([&] { return probe.pictures > pictures; }, i % 5 == 1 && block ? 0.1 : 10);
        player.SetPosition(1.0);
        PumpFor(0.05);
        player.Pause();
        PumpFor(0.02);
        player.Play();
        player.SetPosition(0.2);
        PumpFor(0.05);
        if (i % 3 == 0) {
            player.OpenMovie(clip, false, block); // an open while playing closes the first movie
            PumpFor(0.05);
        }
        player.CloseMovie();
        EXPECT_FALSE(player.Playing());
    };
    // Warm-up: the allocator's arenas and SDL settle within the first cycles.
    for (int i = 0; i < 10; ++i) {
        cycle(i);
    }
    const int threads = ThreadCount();
    const std::size_t loggers = ThreadMap.Count();
    const long rss = ResidentKb();
    // QV_PLAYER_CYCLES=200 runs the long version on request.
    const char* requested = std::getenv("QV_PLAYER_CYCLES");
    const int total = requested ? std::max(30, std::atoi(requested)) : 30;
    for (int i = 10; i < total; ++i) {
        cycle(i);
    }
    EXPECT_LE(ThreadCount(), threads) << "threads left running";
    EXPECT_EQ(ThreadMap.Count(), loggers) << "threads left in the logger registry";
    EXPECT_EQ(probe.errors, 0) << probe.errorText;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(ResidentKb() - rss, 10 * 1024) << "resident memory grew";
#else
    (void)rss;
#endif
}

} // namespace
} // namespace quorvex

namespace quorvex {
namespace {

// Serves one file over HTTP on 127.0.0.1: every request gets the headers of the whole file and its first
// half, then the connection stays open without another byte until the server stops.
class TStallingServer {
public:
    explicit TStallingServer(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        FData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(FListen, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(FListen, 8) != 0 ||
            getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return;
        }
        FPort = ntohs(addr.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    ~TStallingServer() {
        FStop = true;
        shutdown(FListen, SHUT_RDWR);
        if (FThread.joinable()) {
            FThread.join();
        }
        close(FListen);
        for (int fd : FClients) {
            close(fd);
        }
    }
    int Port() const { return FPort; }

private:
    void Serve() {
        while (!FStop) {
            pollfd pfd{FListen, POLLIN, 0};
            if (poll(&pfd, 1, 50) <= 0) {
                continue;
            }
            const int fd = accept(FListen, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            FClients.push_back(fd);
            char request[4096];
            (void)recv(fd, request, sizeof request, 0);
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
                                     std::to_string(FData.size()) + "\r\n\r\n";
            (void)send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            (void)send(fd, FData.data(), FData.size() / 2, MSG_NOSIGNAL);
        }
    }
    std::vector<char> FData;
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::vector<int> FClients; // server thread only, then the destructor
    std::thread FThread;
};

TEST_F(PlayerRobustness, StalledNetworkReadEndsPlayback) {
    // The index first, so that the first half plays.
    const std::string clip = playertest::AVClip(3.0, "160x120", 25, "-movflags +faststart");
    ASSERT_FALSE(clip.empty());
    TStallingServer server(clip);
    ASSERT_GT(server.Port(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/clip.mp4";
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    player.Timeout = 1;
    player.OpenMovie(url);
    EXPECT_TRUE(PumpUntil([&] { return probe.finished > 0 || probe.errors > 0; }, 20));
    EXPECT_EQ(probe.errors, 0) << probe.errorText;
    EXPECT_EQ(probe.finished, 1) << "a time-out ends playback like the end of the file";
    EXPECT_GT(probe.pictures, 0);
    player.CloseMovie();
}

} // namespace
} // namespace quorvex
