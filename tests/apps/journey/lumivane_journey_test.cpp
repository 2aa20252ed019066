// Sessions with the real lumivane program on a private desktop, driven through its keyboard shortcuts, menus,
// dialogs and controls as a person would, and judged by what a person sees (window titles, the picture) and
// hears (the level of a private sound sink).
#include "JourneyClips.h"
#include "TJourneySession.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <string>

namespace {

using journey::WaitUntil;

class LumivaneJourney : public journey::TJourneySession {
protected:
    void SetUp() override {
        TJourneySession::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_FALSE(Start("lumivane", "Lumivane").empty()) << "no window titled Lumivane";
    }

    // File > Open Video/Audio File through its shortcut, then the file's path typed into the dialog.
    void OpenFile(const std::string& path) {
        FDesktop.Focus(FWindow);
        FDesktop.Key("ctrl+o");
        ChooseInDialog("Open", path);
    }
    // The share of the middle of the video view in colour (r, g, b): a 320x240 picture fills the view's
    // height, centred.
    double Shows(int r, int g, int b) const {
        return FDesktop.Grab(FWindow, 300, 150, 240, 200).Share(r, g, b);
    }
    bool WaitToShow(int r, int g, int b, int limit_ms) const {
        return TJourneySession::WaitToShow(300, 150, 240, 200, r, g, b, limit_ms);
    }
    bool WaitForTitle(const std::string& nameRegex, int limit_ms) const {
        // QRegularExpression rather than std::regex, which trips a false uninitialised-use warning of GCC 12
        // in sanitizer builds.
        const QRegularExpression pattern(QString::fromStdString(nameRegex));
        return WaitUntil(
            [&] { return pattern.match(QString::fromStdString(FDesktop.Name(FWindow))).hasMatch(); },
            limit_ms);
    }
};

TEST_F(LumivaneJourney, AFileOpenedFromTheMenuIsSeenAndHeard) {
    const std::string clip = journey::MakeClip(FDir, "red.mkv", "color=red", 8, {"sine=frequency=440"});
    EXPECT_LT(FSound.Level(), kSilent) << "sound before anything was opened";
    OpenFile(clip);
    EXPECT_TRUE(WaitForTitle("^Lumivane - red\\.mkv$", 10000)) << FDesktop.Name(FWindow);
    EXPECT_TRUE(WaitToShow(255, 0, 0, 10000)) << "the red picture did not appear";
    EXPECT_TRUE(WaitToHear(5000)) << "the tone was not heard";
}

// The first sound track is silent, the second a tone: choosing the second in the Audio list is heard.
TEST_F(LumivaneJourney, ChoosingTheSecondSoundTrackIsHeard) {
    const std::string clip = journey::MakeClip(FDir, "tracks.mkv", "color=red", 12,
                                               {"anullsrc=r=44100:cl=stereo", "sine=frequency=440"});
    OpenFile(clip);
    ASSERT_TRUE(WaitToShow(255, 0, 0, 10000)) << "the picture did not appear";
    EXPECT_LT(FSound.Level(), kSilent) << "the first track is silent";
    // The Audio list of the tool bar, then the next entry.
    FDesktop.Click(FWindow, 498, 37);
    FDesktop.Key("Down Return");
    EXPECT_TRUE(WaitToHear(5000)) << "the second track's tone was not heard";
}

// Red for 20 seconds, then blue: four presses of the Right arrow (5 seconds each) in quick succession reach
// the blue part long before playing would. Each press counts, also before the previous seek has landed.
TEST_F(LumivaneJourney, TheRightArrowSeeksForward) {
    const std::string clip = journey::MakeClip(
        FDir, "halves.mkv", "color=red:d=20[a];color=blue:d=20[b];[a][b]concat", 40, {"sine=frequency=440"});
    OpenFile(clip);
    ASSERT_TRUE(WaitToShow(255, 0, 0, 10000)) << "the picture did not appear";
    FDesktop.Key("Right Right Right Right");
    EXPECT_TRUE(WaitToShow(0, 0, 255, 4000)) << "the seeks did not reach the blue part";
}

// An address that refuses the connection is reported in a message; a local file opened afterwards plays.
TEST_F(LumivaneJourney, AFailedUrlThenALocalFilePlays) {
    const int port = journey::FreeLoopbackPort();
    ASSERT_GT(port, 0);
    FDesktop.Focus(FWindow);
    FDesktop.Key("ctrl+u");
    const std::string dialog = FDesktop.WaitForWindow("^Open URL$", 10000);
    ASSERT_FALSE(dialog.empty()) << "no URL dialog";
    FDesktop.Focus(dialog);
    FDesktop.Type("http://127.0.0.1:" + std::to_string(port) + "/none.mp4");
    FDesktop.Key("Return");
    const std::string error = FDesktop.WaitForWindow("^Error$", 15000);
    ASSERT_FALSE(error.empty()) << "the failure was not reported";
    FDesktop.Focus(error);
    FDesktop.Key("Return");
    ASSERT_TRUE(WaitUntil([&] { return !FDesktop.HasWindow("^Error$"); }, 10000));

    OpenFile(journey::MakeClip(FDir, "green.mkv", "color=lime", 8, {"sine=frequency=440"}));
    EXPECT_TRUE(WaitForTitle("^Lumivane - green\\.mkv$", 10000)) << FDesktop.Name(FWindow);
    EXPECT_TRUE(WaitToShow(0, 255, 0, 10000)) << "the local file's picture did not appear";
    EXPECT_TRUE(WaitToHear(5000)) << "the local file was not heard";
}

TEST_F(LumivaneJourney, TheEndOfTheFileIsReported) {
    OpenFile(journey::MakeClip(FDir, "short.mkv", "color=red", 2, {"sine=frequency=440"}));
    EXPECT_TRUE(WaitToShow(255, 0, 0, 10000)) << "the picture did not appear";
    EXPECT_TRUE(WaitForTitle("^Playback Finished at ", 15000)) << FDesktop.Name(FWindow);
}

// File > Open as Async Stream through the menu by the keyboard: the file arrives at 91,280 bytes a second
// while the player opens it on its own thread. The window answers meanwhile (the Down arrow turns the volume
// down and the volume bar is redrawn), and the picture appears.
TEST_F(LumivaneJourney, AnAsyncOpenFromTheMenuPlaysWhileTheWindowAnswers) {
    const std::string clip = journey::MakeClip(FDir, "fed.mkv", "color=blue", 6, {"sine=frequency=440"});
    FDesktop.Focus(FWindow);
    FDesktop.Key("alt+f");
    FDesktop.Key("Down Down Down Down Return");
    ChooseInDialog("Open", clip);
    const journey::TPicture volumeBar = FDesktop.Grab(FWindow, 36, 28, 120, 18);
    FDesktop.Key("Down Down Down Down Down");
    EXPECT_TRUE(WaitUntil([&] { return FDesktop.Grab(FWindow, 36, 28, 120, 18).rgb != volumeBar.rgb; }, 3000))
        << "the volume bar was not redrawn";
    EXPECT_TRUE(WaitToShow(0, 0, 255, 30000)) << "the asynchronously fed file did not appear";
}

} // namespace
