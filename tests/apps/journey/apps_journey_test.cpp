// One session with each of the small application programs on a private desktop, driven with the mouse and
// keyboard through their own windows and dialogs: Pintrell converts a bitmap and shows the result, Ferrowen
// encrypts a clip and plays the copy back, Drevanta publishes a file as a live stream that an RTSP client on
// 127.0.0.1 receives, then stops it.
#include "JourneyClips.h"
#include "TJourneySession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using journey::WaitUntil;

class AppsJourney : public journey::TJourneySession {};

// Convert, a magenta bitmap chosen in the dialog, and the converted picture appears in the window.
TEST_F(AppsJourney, PintrellConvertsABitmapAndShowsIt) {
    ASSERT_FALSE(Start("pintrell", "Pintrell").empty()) << "no window titled Pintrell";
    const std::string bitmap = FDir.File("magenta.bmp");
    qvtest::Ffmpeg({"-f", "lavfi", "-i", "color=magenta:s=200x150", "-frames:v", "1", bitmap});
    FDesktop.Focus(FWindow);
    FDesktop.Click(FWindow, 50, 21);
    ChooseInDialog("Open", bitmap);
    // The picture at its natural size at the top left of the image area, under the button row.
    EXPECT_TRUE(WaitToShow(30, 60, 150, 100, 255, 0, 255, 20000)) << "the converted picture did not appear";
}

// Encrypt page: the clip's path, an output path, the default key, Encrypt; the finished message is
// confirmed; Playback page: the encrypted copy with the same key plays, seen and heard.
TEST_F(AppsJourney, FerrowenEncryptsAClipAndPlaysTheCopy) {
    ASSERT_FALSE(Start("ferrowen", "Ferrowen").empty()) << "no window titled Ferrowen";
    const std::string clip = journey::MakeClip(FDir, "plain.mkv", "color=lime", 8, {"sine=frequency=440"});
    const std::string copy = FDir.File("copy.aes");
    FDesktop.Focus(FWindow);
    FDesktop.Click(FWindow, 35, 13); // the Encrypt tab
    TypeInto(300, 46, clip);
    TypeInto(300, 74, copy);
    FDesktop.Click(FWindow, 98, 130); // Encrypt
    // The message box carries the window's caption: a second window of that name.
    std::string message;
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::istringstream ids(
                FDesktop.Xdo({"search", "--maxdepth", "1", "--onlyvisible", "--name", "^Ferrowen$"}));
            for (std::string id; ids >> id;) {
                if (id != FWindow) {
                    message = id;
                }
            }
            return !message.empty();
        },
        20000))
        << "no message after Encrypt";
    EXPECT_TRUE(std::filesystem::exists(copy));
    FDesktop.Focus(message);
    FDesktop.Key("Return");
    FDesktop.Focus(FWindow);

    FDesktop.Click(FWindow, 110, 13); // the Playback tab
    TypeInto(300, 46, copy);
    FDesktop.Click(FWindow, 89, 102); // Play
    EXPECT_TRUE(WaitToShow(250, 200, 150, 100, 0, 255, 0, 15000)) << "the decrypted picture did not appear";
    EXPECT_TRUE(WaitToHear(5000)) << "the decrypted sound was not heard";
}

// File input, the clip's path, Start: an RTSP client on 127.0.0.1 gets the stream; Stop: the server goes.
TEST_F(AppsJourney, DrevantaPublishesAFileUntilStopped) {
    const int port = journey::FreeLoopbackPort();
    const std::string settings = FDir.File("config") + "/Quorvex";
    std::filesystem::create_directories(settings);
    std::ofstream(settings + "/Drevanta.conf")
        << "[General]\nPort=" << port << "\nTunnelPort=" << journey::FreeLoopbackPort() << "\n";
    ASSERT_FALSE(Start("drevanta", "Drevanta").empty()) << "no window titled Drevanta";
    const std::string clip = journey::MakeClip(FDir, "live.mkv", "color=red", 30, {"sine=frequency=440"});
    FDesktop.Focus(FWindow);
    FDesktop.Click(FWindow, 29, 101); // the File choice
    TypeInto(159, 140, clip);
    FDesktop.Click(FWindow, 160, 348); // Start
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/live";
    const std::vector<std::string> probe{"timeout",
                                         "20",
                                         "ffprobe",
                                         "-v",
                                         "error",
                                         "-rtsp_transport",
                                         "tcp",
                                         "-select_streams",
                                         "v:0",
                                         "-show_entries",
                                         "stream=codec_name,width,height",
                                         "-of",
                                         "csv=p=0",
                                         url};
    qvtest::CommandResult seen;
    EXPECT_TRUE(WaitUntil(
        [&] {
            seen = qvtest::Run(probe);
            return seen.exitCode == 0;
        },
        20000))
        << seen.err;
    EXPECT_EQ(seen.out, "h264,320,240\n");

    FDesktop.Click(FWindow, 160, 348); // Stop
    EXPECT_TRUE(WaitUntil([&] { return qvtest::Run(probe).exitCode != 0; }, 20000)) << "the stream stayed";
}

} // namespace
