// What reaches the audio device: SDL's disk driver records the mixer output, compared with the decoded
// audio the player reported through OnAudioBuffer; and the chorus stage every sample passes through.
#include "PlayerHarness.h"

#include "player/SDLEntryPoints.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace quorvex {
namespace {

// Decoded audio from the player is checked against what actually plays. ReadSamples loads raw
// 16-bit files in host byte order, and Audible drops all-zero stereo frames so that leading
// silence cannot misalign two recordings. In the first test, SDL's disk driver writes the device
// output to a file. The expected output is rebuilt from the OnAudioBuffer samples by scaling them
// by round(volume × 128) / 128 and zeroing the muted side. The chorus test compares the played
// samples with an ffmpeg chorus rendering and with the plain source. The device test checks the
// listing against SDL and opens with valid and out-of-range indices.
std::vector<std::int16_t> ReadSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Stereo frames that are not silent, in order.
std::vector<std::pair<int, int>> Audible(const std::vector<std::int16_t>& s) {
    std::vector<std::pair<int, int>> out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        if (s[i] != 0 || s[i + 1] != 0) {
            out.emplace_back(s[i], s[i + 1]);
        }
    }
    return out;
}

struct TAudioCapture {
    std::mutex lock;
    std::vector<std::int16_t> samples;
    void Attach(TAVPlayer& player) {
        player.OnAudioBuffer = [this](TObject*, void* data, int size) {
            std::lock_guard<std::mutex> guard(lock);
            const auto* p = static_cast<const std::int16_t*>(data);
            // size counts bytes, so halving it gives the number of 16-bit samples.
            samples.insert(samples.end(), p, p + size / 2);
        };
    }
};

TEST(PlayerAudioOutput, VolumeAndChannelChangeTheDeviceBytes) {
    const std::string device = playertest::TempDir().string() + "/device.raw";
    // Overwrite is 1 here, unlike the dummy driver elsewhere, so the disk driver wins even if the
    // variable is already set. SDL_DISKAUDIODELAY 0 removes the pause between writes.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", device.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    SetMainThread();
    const std::string clip = playertest::AudioClip(2.0);
    ASSERT_FALSE(clip.empty());
    struct Case {
        double volume;
        TAVAudioChannel channel;
    } cases[] = {{1.0, Stero}, {0.5, Stero}, {1.0, Left}, {0.5, Right}};
    for (const Case& c : cases) {
        TAudioCapture capture;
        {
            TAVPlayer player(nullptr);
            capture.Attach(player);
            player.SetVolume(c.volume);
            player.SetAudioChannel(c.channel);
            player.OpenMovie(clip, false, true);
            ASSERT_TRUE(PumpUntil(
                [&] {
                    std::lock_guard<std::mutex> guard(capture.lock);
                    // 40000 interleaved samples are 20000 stereo frames.
                    return capture.samples.size() > 40000;
                },
                20));
            // Closing first stops further writes to the device file before it is read.
            player.CloseMovie();
        }
        std::vector<std::int16_t> expected;
        {
            std::lock_guard<std::mutex> guard(capture.lock);
            expected = capture.samples;
        }
        for (std::size_t i = 0; i + 1 < expected.size(); i += 2) {
            for (int side = 0; side < 2; ++side) {
                int v = expected[i + static_cast<std::size_t>(side)];
                if (c.volume != 1.0) {
                    // For volume 0.5, (int)(64.5) gives 64, so a sample of 1000 becomes 1000 × 64
                    // / 128 = 500. Integer division truncates toward zero.
                    v = v * static_cast<int>(c.volume * 128 + 0.5) / 128;
                }
                // Left mutes side 1 and Right mutes side 0.
                if ((c.channel == Left && side == 1) || (c.channel == Right && side == 0)) {
                    v = 0;
                }
                expected[i + static_cast<std::size_t>(side)] = static_cast<std::int16_t>(v);
            }
        }
        const auto want = Audible(expected);
        const auto got = Audible(ReadSamples(device));
        ASSERT_GT(got.size(), 10000u) << "volume " << c.volume << " channel " << c.channel;
        // Only the common prefix is compared, because the device file and the capture can end at
        // different points.
        const std::size_t n = std::min(want.size(), got.size());
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < n; ++i) {
            mismatches += want[i] != got[i];
        }
        EXPECT_EQ(mismatches, 0u) << "volume " << c.volume << " channel " << c.channel << " of " << n;
    }
}

TEST(PlayerAudioOutput, EverySamplePassesTheChorusStage) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SetMainThread();
    const std::string clip = playertest::AudioClip(2.0);
    const std::string reference = playertest::MakeClip(
        "chorus.raw",
        "-i '" + clip + "' -af chorus=0.7:0.9:55:0.4:0.25:2 -ac 2 -ar 44100 -f s16le -c:a pcm_s16le");
    ASSERT_FALSE(reference.empty());
    const auto ref = ReadSamples(reference);
    const auto plain =
        ReadSamples(playertest::MakeClip("plain.raw", "-i '" + clip + "' -f s16le -c:a pcm_s16le"));
    TAudioCapture capture;
    TAVPlayer player(nullptr);
    capture.Attach(player);
    player.OpenMovie(clip, false, true);
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::lock_guard<std::mutex> guard(capture.lock);
            return capture.samples.size() > 44100;
        },
        20));
    player.CloseMovie();
    std::lock_guard<std::mutex> guard(capture.lock);
    // The comparison is capped at 44100 interleaved samples.
    const std::size_t n = std::min({capture.samples.size(), ref.size(), plain.size(), std::size_t{44100}});
    int maxToChorus = 0;
    long long diffToPlain = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A tolerance of 1 absorbs rounding differences between the player's chorus and ffmpeg's.
        maxToChorus = std::max(maxToChorus, std::abs(capture.samples[i] - ref[i]));
        diffToPlain += std::abs(capture.samples[i] - plain[i]);
    }
    EXPECT_LE(maxToChorus, 1) << "the played samples are the chorus output";
    // The mean absolute difference per sample must exceed 100, so output that is merely close to
    // the source fails.
    EXPECT_GT(diffToPlain / static_cast<long long>(n), 100) << "the played samples are not the plain source";
}

// The device list is SDL's list of playback devices, in SDL's order; any index of it opens the shared mixer
// on that device, and an index the list does not have falls back to the default device instead of failing.
TEST(PlayerAudioOutput, AudioDevicesListAndChoice) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SetMainThread();
    const std::string clip = playertest::AudioClip(1.0);
    ASSERT_FALSE(clip.empty());
    std::vector<std::string> names;
    {
        TAVPlayer probe(nullptr); // loads SDL
        // The SDL entry points are pointers. They are expected to be set once a player exists.
        ASSERT_TRUE(SDL_GetNumAudioDevices && SDL_GetAudioDeviceName);
        // The argument 0 asks SDL for playback devices rather than capture devices.
        for (int i = 0; i < SDL_GetNumAudioDevices(0); ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            names.emplace_back(name ? name : "");
        }
        EXPECT_EQ(probe.AudioDevices(), names);
    }
    // -1 and size + 5 are indices outside the list. They must still produce sound through the
    // fallback.
    std::vector<int> choices = {-1, static_cast<int>(names.size()) + 5};
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        choices.push_back(i);
    }
    for (int choice : choices) {
        SCOPED_TRACE("AudioDevice " + std::to_string(choice));
        TAVPlayer player(nullptr);
        TAudioCapture capture;
        capture.Attach(player);
        player.AudioDevice = choice;
        player.OpenMovie(clip, false, true);
        EXPECT_TRUE(PumpUntil(
            [&] {
                std::lock_guard<std::mutex> guard(capture.lock);
                // 4410 interleaved samples are 2205 stereo frames.
                return capture.samples.size() > 4410;
            },
            10))
            << "no sound reached the mixer";
        player.CloseMovie();
    }
}

} // namespace
} // namespace quorvex
