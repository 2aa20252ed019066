// Inputs that could hold a player for ever or make it build something huge: a named pipe nobody writes
// to, and audio headers that claim absurd rates and channel counts.
#include "PlayerHarness.h"

#include "platform/Exception.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace quorvex {
namespace {

class PlayerHostile : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SetMainThread();
        fifo = (playertest::TempDir() / ("silent-" + std::to_string(counter++) + ".pipe")).string();
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
    void TearDown() override {
        // An open still blocked in the kernel (the fault under test) is released, so the test can end.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            close(fd);
        }
        unlink(fifo.c_str());
    }
    std::string fifo;
    static inline int counter = 0;
};

// Releases a blocked open after a long while and says so: the test then fails instead of hanging.
class TWatchdog {
public:
    explicit TWatchdog(const std::string& fifo)
        : FThread([this, fifo] {
              for (int i = 0; i < 300 && !FDone; ++i) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
              if (!FDone) {
                  FFired = true;
                  const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0) {
                      close(fd);
                  }
              }
          }) {}
    ~TWatchdog() {
        FDone = true;
        FThread.join();
    }
    bool Fired() const { return FFired; }

private:
    std::atomic<bool> FDone{false};
    std::atomic<bool> FFired{false};
    std::thread FThread;
};

TEST_F(PlayerHostile, SilentPipeEndsAtTheTimeoutOrTheClose) {
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    player.Timeout = 1;
    {
        TWatchdog watchdog(fifo);
        player.OpenMovie(fifo);
        EXPECT_TRUE(PumpUntil([&] { return probe.errors > 0; }, 10)) << "the open outlived its Timeout";
        EXPECT_FALSE(watchdog.Fired());
        player.CloseMovie();
    }
    EXPECT_EQ(probe.started, 0);
    EXPECT_EQ(probe.errorText, "Can not open file " + fifo + " with error!");

    // Closing while the open waits ends the open.
    player.Timeout = 3600;
    TWatchdog watchdog(fifo);
    player.OpenMovie(fifo);
    PumpFor(0.3);
    player.CloseMovie();
    EXPECT_FALSE(watchdog.Fired()) << "the close waited for a writer";
    EXPECT_FALSE(player.Playing());
}

// Overwrites the header of a canonical 44-byte WAV with a channel count and a sample rate.
void forgeWav(const std::string& file, std::uint16_t channels, std::uint32_t rate) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    auto put = [&](std::streamoff at, std::uint32_t value, int bytes) {
        f.seekp(at);
        for (int i = 0; i < bytes; ++i) {
            f.put(static_cast<char>((value >> (8 * i)) & 0xff));
        }
    };
    put(22, channels, 2);
    put(24, rate, 4);
    put(28, rate * channels * 2u, 4);
    put(32, channels * 2u, 2);
}

TEST_F(PlayerHostile, AbsurdAudioHeadersAreRefusedWithTheReason) {
    const struct {
        std::uint16_t channels;
        std::uint32_t rate;
        const char* reason;
    } cases[] = {
        {16, 70000000u, "Unsupported audio format: 70000000 Hz, 16 channels"},
        {1, 2000000000u, "Unsupported audio format: 2000000000 Hz, 1 channels"},
        {200, 8000u, "Unsupported audio format: 8000 Hz, 200 channels"},
    };
    for (const auto& c : cases) {
        const std::string name =
            "forged_" + std::to_string(c.channels) + "_" + std::to_string(c.rate) + ".wav";
        const std::string wav =
            playertest::MakeClip(name, "-f lavfi -i sine=sample_rate=8000:duration=0.2 -bitexact "
                                       "-c:a pcm_s16le");
        ASSERT_FALSE(wav.empty());
        forgeWav(wav, c.channels, c.rate);
        TAVPlayer player(nullptr);
        try {
            player.OpenMovie(wav, false, true);
            ADD_FAILURE() << name << " opened";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("Could not open codecs: ") + c.reason),
                      std::string::npos)
                << e.what();
        }
        EXPECT_FALSE(player.Playing());
    }
}

} // namespace
} // namespace quorvex
