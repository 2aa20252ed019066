// Stream choice and special inputs: files with several video and audio streams, an MP3 with a cover
// picture, an audio-only file under StepForward, and the screen-saver inhibition while playing.
#include "PlayerHarness.h"

#include "player/SDLLib.h"

#include <dlfcn.h>

namespace quorvex {
namespace {

class PlayerChoice : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument 0 keeps any driver already set in the environment. SetMainThread then
        // marks this thread for the dispatcher the harness pumps.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        SetMainThread();
    }
};

// Only the default disposition differs between the two files. The expected stream numbers count
// across all streams, so the audio tones are numbers 2 and 3 after the two videos. The decoded
// width tells which video was picked.
TEST_F(PlayerChoice, BestStreamsOfSeveralAreChosen) {
    // Two video streams of different sizes and two tones; the default disposition marks the preferred ones.
    const std::string inputs = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 "
                               "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 "
                               "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 "
                               "-f lavfi -i sine=frequency=880:sample_rate=22050:duration=1 "
                               "-map 0:v -map 1:v -map 2:a -map 3:a -c:v libx264 -preset ultrafast -c:a aac ";
    struct Case {
        const char* name;
        const char* dispositions;
        int video, audio, width;
    } cases[] = {
        {"first.mkv",
         "-disposition:v:0 default -disposition:v:1 0 -disposition:a:0 default -disposition:a:1 0", 0, 2,
         160},
        {"second.mkv",
         "-disposition:v:0 0 -disposition:v:1 default -disposition:a:0 0 -disposition:a:1 default", 1, 3,
         320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip =
            playertest::MakeClip(std::string("streams_") + c.name, inputs + c.dispositions);
        ASSERT_FALSE(clip.empty());
        TAVPlayer player(nullptr);
        TPlayerProbe probe(player);
        player.OpenMovie(clip, false, true);
        EXPECT_EQ(player.VideoStreamNumber(), c.video);
        EXPECT_EQ(player.AudioStreamNumber(), c.audio);
        // Requiring both a picture and more than 4096 audio bytes shows that both chosen streams
        // are decoding, not just opened.
        ASSERT_TRUE(PumpUntil([&] { return probe.pictures > 0 && probe.audioBytes > 4096; }, 10));
        EXPECT_EQ(probe.width, c.width);
        player.CloseMovie();
    }
}

TEST_F(PlayerChoice, Mp3CoverIsShownAndTheAudioPlaysToTheEnd) {
    // The video is one mjpeg frame marked attached_pic, so the file is 1.5 s of audio with a still
    // cover.
    const std::string clip = playertest::MakeClip(
        "cover.mp3", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1.5 "
                     "-f lavfi -i testsrc2=size=96x64:rate=1:duration=1 -map 0:a -map 1:v -frames:v 1 "
                     "-c:a libmp3lame -c:v mjpeg -disposition:v attached_pic -id3v2_version 3");
    ASSERT_FALSE(clip.empty());
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    player.OpenMovie(clip, false, true);
    ASSERT_GE(player.VideoStreamNumber(), 0) << "the cover is the video stream";
    ASSERT_GE(player.AudioStreamNumber(), 0);
    ASSERT_TRUE(PumpUntil([&] { return probe.finished > 0; }, 15));
    EXPECT_GE(probe.pictures, 1) << "the cover is presented";
    EXPECT_EQ(probe.width, 96);
    EXPECT_EQ(probe.height, 64);
    // 44100 * 4 bytes is one second at four bytes per sample frame of 44100 Hz stereo.
    EXPECT_GT(probe.audioBytes.load(), 44100 * 4) << "the sound plays past the cover";
    // After a seek the cover is sent again and shown again.
    const int pictures = probe.pictures;
    player.SetPosition(0.2);
    EXPECT_TRUE(PumpUntil([&] { return probe.pictures > pictures; }, 10));
    player.CloseMovie();
}

TEST_F(PlayerChoice, StepOnAudioOnlyFileResumesPlayback) {
    const std::string clip = playertest::AudioClip(2.0);
    TAVPlayer player(nullptr);
    TPlayerProbe probe(player);
    player.OpenMovie(clip, false, true);
    ASSERT_TRUE(PumpUntil([&] { return probe.audioBytes > 8192; }, 10));
    player.Pause();
    PumpFor(0.1); // a fill that was running when the pause came ends
    // The count is taken after the short pump, so a fill already under way does not look like
    // audio played during the pause.
    const long long paused = probe.audioBytes;
    PumpFor(0.3);
    EXPECT_EQ(probe.audioBytes.load(), paused) << "no audio while paused";
    player.StepForward();
    // The threshold of 44100 extra bytes is more than one step's worth, so audio has to keep
    // flowing after the step.
    ASSERT_TRUE(PumpUntil([&] { return probe.audioBytes > paused + 44100; }, 10));
    EXPECT_FALSE(player.Paused()) << "without pictures a step never completes: playback continues";
    EXPECT_TRUE(PumpUntil([&] { return probe.finished > 0; }, 10));
    player.CloseMovie();
}

TEST_F(PlayerChoice, ScreenSaverIsHeldOnlyWhilePlaying) {
    const std::string clip = playertest::AVClip(3.0);
    TAVPlayer player(nullptr);
    using TIsEnabled = int (*)();
    using TWasInit = unsigned (*)(unsigned);
    // The SDL functions are looked up by name in the loaded library, so the test reads the live
    // screen-saver state.
    auto isEnabled = reinterpret_cast<TIsEnabled>(dlsym(SDL2Handle, "SDL_IsScreenSaverEnabled"));
    auto wasInit = reinterpret_cast<TWasInit>(dlsym(SDL2Handle, "SDL_WasInit"));
    ASSERT_TRUE(isEnabled && wasInit);
    // 0x20 is passed to SDL_WasInit. The test skips when that subsystem is not running, since the
    // screen saver could not be observed.
    if (!wasInit(0x20 /* video */)) {
        GTEST_SKIP() << "SDL video did not start (SDL_VIDEODRIVER was set elsewhere)";
    }
    const auto saverOn = [&] { return isEnabled() != 0; };
    EXPECT_TRUE(saverOn());
    player.OpenMovie(clip);
    // The hold is waited for rather than checked at once, because the player starts playing only
    // while the dispatcher is pumped.
    EXPECT_TRUE(PumpUntil([&] { return player.Playing() && !saverOn(); }, 10)) << "inhibited while playing";
    player.Pause();
    EXPECT_TRUE(PumpUntil(saverOn, 2)) << "released while paused";
    player.Play();
    EXPECT_TRUE(PumpUntil([&] { return !saverOn(); }, 2));
    {
        // A second player that pauses does not release what the first one holds.
        TAVPlayer other(nullptr);
        other.OpenMovie(clip, false, true);
        PumpFor(0.1);
        other.Pause();
        PumpFor(0.2);
        EXPECT_FALSE(saverOn());
    }
    // The other player has been destroyed by now. The first player's hold must remain until its
    // own CloseMovie.
    PumpFor(0.1);
    EXPECT_FALSE(saverOn()) << "closing the other player keeps the first one's hold";
    player.CloseMovie();
    EXPECT_TRUE(saverOn()) << "released when closed";
}

} // namespace
} // namespace quorvex
