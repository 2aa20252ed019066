// Drevanta's window in-process, with real RTSP clients on 127.0.0.1: a file and the desktop published, the
// start messages, Stop, a file that ends, a port in use, a source that fails after the server went up, and
// closing while streaming.
#include "LumivaneSupport.h"
#include "QtTestSupport.h"
#include "RtspTestSupport.h"

#include "TFormMain.h"

#include "convert/TAVConverter.h"
#include "live/TAVLiveServer.h"
#include "live/TLiveMuxer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSettings>

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace quorvex {
namespace {

using quorvex::drevanta::TFormMain;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Adds the RTSP client environment to the offscreen application; each test builds its own window.
class DrevantaWindow : public lvtest::AppFixture {
protected:
    // The base SetUp runs first because it sets XDG_CONFIG_HOME and the organization and
    // application names that QSettings uses to find where to write.
    void SetUp() override {
        lvtest::AppFixture::SetUp();
        qvtest::SetRtspEnvironment();
        // Ephemeral ports: the tests never meet a port in use.
        QSettings settings;
        settings.setValue(QString::fromLatin1(TFormMain::PortSetting), 0);
        settings.setValue(QString::fromLatin1(TFormMain::TunnelPortSetting), 0);
    }

    // 160x120 H.264 with AAC; 30 s by default: longer than any test streams it.
    std::string MakeClip(const char* seconds = "30") {
        // Both lavfi sources are endless, so -t alone sets the length. For example, "2" gives the
        // short clip that the end-of-input tests wait out.
        const std::string clip = FDir.File("clip.mp4");
        qvtest::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=48000", "-t", seconds, "-c:v", "libx264", "-preset",
                        "ultrafast", "-c:a", "aac", clip});
        return clip;
    }

    // The fields that choose what is published and for whom: editable exactly while stopped.
    static void ExpectInputsEnabled(const TFormMain& window, bool enabled) {
        // On a mismatch, the object name in the failure message tells which of the seven widgets
        // was wrong.
        const std::vector<QWidget*> inputs = {window.rgInput,    window.edtFile,  window.btnFile,
                                              window.cbbAudio,   window.cbbVideo, window.edtUser,
                                              window.edtPassword};
        for (QWidget* input : inputs) {
            EXPECT_EQ(input->isEnabled(), enabled) << input->objectName().toStdString();
        }
    }

    // Runs a client while the window's event loop keeps running.
    qvtest::TClientResult Client(const std::vector<std::string>& argv) {
        // The client runs on another thread so the GUI thread can keep processing Qt events while
        // it connects. Pump polls the future with a zero wait for up to 30 s.
        auto result = std::async(std::launch::async, [argv] { return qvtest::RunClient(20, argv); });
        lvtest::Pump([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                     30000);
        return result.get();
    }

    qvtest::TClientResult Probe(const std::string& url) {
        // Prints one csv line per stream, for example "h264,160,120" for the clip's video and
        // "pcm_s16be" for its audio.
        return Client({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_entries",
                       "stream=codec_name,width,height", "-of", "csv=p=0", url});
    }

    static std::string WithUser(const std::string& url, const std::string& credentials) {
        return "rtsp://" + credentials + "@" + url.substr(std::strlen("rtsp://"));
    }

    // Stop: the caption reads "Start" at once, the button comes back when the conversion has ended.
    void Stop(TFormMain& window) {
        // The server is already inactive on return from the click, but the conversion may still be
        // winding down, so the enabled button is checked only after the pump. The global muxer
        // stays active across Stop.
        window.btnStart->click();
        EXPECT_EQ(window.btnStart->text(), QStringLiteral("Start"));
        EXPECT_FALSE(window.Server()->Active());
        EXPECT_TRUE(lvtest::Pump([&] { return !window.Converting(); }, 10000))
            << "Stop left the conversion running";
        EXPECT_TRUE(window.btnStart->isEnabled());
        EXPECT_TRUE(GlobalLiveMuxer->Active());
        EXPECT_EQ(window.lblSrv->text(), QStringLiteral("Server Url:"));
        EXPECT_FALSE(window.btnCopyUrl->isEnabled());
        ExpectInputsEnabled(window, true);
    }
};

// Each case sets the file, picks an input and clears both device lists. Start must then give
// exactly that one message and leave nothing running.
TEST_F(DrevantaWindow, StartMessagesLeaveEverythingUnchanged) {
    TFormMain window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Drevanta"));
    EXPECT_EQ(window.Input(), drevanta::TInputKind::ikNone);
    // A machine without capture devices shows empty lists and says so.
    if (window.cbbVideo->count() == 0 && window.cbbAudio->count() == 0) {
        EXPECT_EQ(window.lblDevices->text(), QStringLiteral("No capture devices found"));
    }
    struct Case {
        QRadioButton* input;
        QString file;
        QString message;
    };
    const QString missing = QString::fromStdString(FDir.File("missing.mp4"));
    const QString text = QString::fromStdString(FDir.File("notes.txt"));
    std::ofstream(text.toStdString()) << "no media here\n";
    // Each says what is missing or wrong and what to do.
    const Case cases[] = {
        {nullptr, missing,
         QStringLiteral("Nothing to publish yet: choose Desktop Screen, Capture Devices or File under Input "
                        "Device, then press Start.")},
        {window.rbDevices, missing,
         QStringLiteral("No capture device is chosen: choose a video or an audio device in the lists (empty "
                        "lists mean none was found on this machine), then press Start.")},
        {window.rbFile, QString(),
         QStringLiteral(
             "No file is chosen: choose the media file to publish with \"...\", then press Start.")},
        {window.rbFile, missing,
         QStringLiteral(
             "Could not publish \"%1\": there is no such file. Choose an existing media file, then "
             "press Start.")
             .arg(missing)},
        {window.rbFile, text,
         QStringLiteral(
             "Could not publish \"%1\": it holds no video or audio that can be read. Choose a media "
             "file, then press Start.")
             .arg(text)},
    };
    // The nullptr case must come first: auto-exclusive radio buttons cannot be unchecked again
    // once one is checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        window.edtFile->setText(c.file);
        if (c.input) {
            c.input->setChecked(true);
        }
        // An index of -1 leaves no device chosen, even on a machine that has devices, so the
        // devices case always meets an empty choice.
        window.cbbAudio->setCurrentIndex(-1);
        window.cbbVideo->setCurrentIndex(-1);
        // Cleared per case, so each case compares only its own message.
        Messages.clear();
        window.btnStart->click();
        EXPECT_EQ(Messages, QStringList{c.message});
        EXPECT_EQ(window.btnStart->text(), QStringLiteral("Start"));
        EXPECT_FALSE(window.Server()->Active());
        EXPECT_FALSE(window.Converting());
    }
}

// The password is typed into the window, never into the shown URL. Clients must present it to be
// served.
TEST_F(DrevantaWindow, FileIsPublishedWithItsStreamsForTheUserAndStopEndsIt) {
    const std::string clip = MakeClip();
    TFormMain window;
    window.show();
    window.rbFile->setChecked(true);
    Chosen << QString::fromStdString(clip);
    window.btnFile->click();
    EXPECT_EQ(window.edtFile->text(), QString::fromStdString(clip));
    window.edtUser->setText(QStringLiteral("alice"));
    window.edtPassword->setText(QStringLiteral("s3cret"));
    EXPECT_EQ(window.edtPassword->echoMode(), QLineEdit::Password);
    // Two rounds show that Start works again after Stop.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window.btnStart->click();
        ASSERT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(window.btnStart->text(), QStringLiteral("Stop"));
        const std::string url = window.StreamUrl().toStdString();
        EXPECT_THAT(url, StartsWith("rtsp://127.0.0.1:"));
        EXPECT_THAT(url, ::testing::EndsWith("/live"));
        EXPECT_EQ(window.lblSrv->text(), QStringLiteral("Server Url:") + window.StreamUrl());
        // The credentials must not appear in the URL shown or copied.
        EXPECT_THAT(url, ::testing::Not(HasSubstr("s3cret")));
        window.btnCopyUrl->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), window.StreamUrl());
        ExpectInputsEnabled(window, false);
        const qvtest::TClientResult probe = Probe(WithUser(url, "alice:s3cret"));
        EXPECT_EQ(probe.exitCode, 0) << probe.err;
        // The H.264 video keeps its 160x120 size. The clip's AAC audio is reported by the client
        // as pcm_s16be.
        EXPECT_EQ(probe.out, "h264,160,120\npcm_s16be\n");
        if (round == 0) {
            // Only in the first round: a probe without credentials must be refused with 401 /
            // Unauthorized.
            const qvtest::TClientResult refused = Probe(url);
            EXPECT_NE(refused.exitCode, 0);
            EXPECT_THAT(refused.err, ::testing::AnyOf(HasSubstr("401"), HasSubstr("Unauthorized")));
        }
        Stop(window);
    }
}

// Desktop capture needs a display, so the test starts its own X server and skips without one.
TEST_F(DrevantaWindow, DesktopIsPublishedAs640x480) {
    qttest::XvfbServer server;
    if (server.Display().empty()) {
        GTEST_SKIP() << "Xvfb did not start";
    }
    ::setenv("DISPLAY", server.Display().c_str(), 1);
    // The capture input is the display name with an offset of 0,0 appended.
    EXPECT_EQ(TFormMain::DesktopInput(":7"), ":7+0,0");
    TFormMain window;
    window.show();
    window.rbDesktop->setChecked(true);
    // Twice in a row: the desktop's options go to the converter once each time.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window.btnStart->click();
        ASSERT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(window.btnStart->text(), QStringLiteral("Stop"));
        EXPECT_FALSE(window.Server()->AudioStream());
        // Exactly these two options each time; a second round that repeated them would show
        // doubled lines. The desktop has no audio stream.
        EXPECT_EQ(window.Converter()->ConvertOptions().InputOptions().Text(),
                  "show_region=1\nvideo_size=640x480\n");
        if (round == 0) {
            const qvtest::TClientResult probe = Probe(window.StreamUrl().toStdString());
            EXPECT_EQ(probe.exitCode, 0) << probe.err;
            EXPECT_EQ(probe.out, "h264,640,480\n");
        }
        Stop(window);
    }
}

// A private PulseAudio server with one null sink: its monitor is the only capture device of the machine
// (there is no V4L2 device), published as audio alone.
TEST_F(DrevantaWindow, CaptureDeviceAudioAloneIsPublished) {
    // PulseAudio runs with its home and runtime directory inside the test's temporary directory.
    const std::string runtime = FDir.File("pulse");
    std::filesystem::create_directory(runtime);
    const std::string socket = runtime + "/native";
    qvtest::TBackgroundProgram pulse(
        {"env", "HOME=" + runtime, "XDG_RUNTIME_DIR=" + runtime, "pulseaudio", "--daemonize=no", "-n",
         "--use-pid-file=no", "--disable-shm=yes", "--exit-idle-time=-1",
         "--load=module-null-sink sink_name=qvnull",
         "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket});
    // Waits up to 100 × 50 ms (about 5 s) for the socket to appear before giving up.
    for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!std::filesystem::exists(socket)) {
        GTEST_SKIP() << "no PulseAudio server could be started";
    }
    ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    {
        // The block ends the window before PULSE_SERVER is unset.
        TFormMain window;
        window.show();
        // The null sink's monitor must be the audio device chosen by default.
        ASSERT_EQ(window.cbbAudio->findText(QStringLiteral("qvnull.monitor")),
                  window.cbbAudio->currentIndex());
        if (window.cbbVideo->count() == 0) {
            EXPECT_EQ(window.lblDevices->text(), QStringLiteral("No video capture devices found"));
        }
        // Clearing the video choice leaves audio as the only published stream.
        window.cbbVideo->setCurrentIndex(-1);
        window.rbDevices->setChecked(true);
        window.btnStart->click();
        ASSERT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral("; ")).toStdString();
        EXPECT_FALSE(window.Server()->VideoStream());
        EXPECT_TRUE(window.Server()->AudioStream());
        const qvtest::TClientResult probe = Probe(window.StreamUrl().toStdString());
        EXPECT_EQ(probe.exitCode, 0) << probe.err;
        EXPECT_EQ(probe.out, "pcm_s16be\n");
        Stop(window);
    }
    ::unsetenv("PULSE_SERVER");
}

// A file that ends ends the stream: the server goes (a client that comes later is refused at once rather
// than left waiting for data) and the window says why.
TEST_F(DrevantaWindow, AFileThatEndsStopsTheStreamAndSaysSo) {
    // A 2-second clip, so the conversion ends on its own well within the 30 s pump.
    const std::string clip = MakeClip("2");
    TFormMain window;
    window.show();
    window.rbFile->setChecked(true);
    window.edtFile->setText(QString::fromStdString(clip));
    window.btnStart->click();
    ASSERT_EQ(window.btnStart->text(), QStringLiteral("Stop"));
    const std::string url = window.StreamUrl().toStdString();
    // The state note is hidden while streaming and shows "input ended" after the file runs out.
    EXPECT_FALSE(window.lblState->isVisible());
    ASSERT_TRUE(lvtest::Pump([&] { return !window.Converting(); }, 30000)) << "the 2-second file did not end";
    EXPECT_FALSE(window.Server()->Active());
    EXPECT_EQ(window.btnStart->text(), QStringLiteral("Start"));
    EXPECT_TRUE(window.btnStart->isEnabled());
    EXPECT_EQ(window.lblSrv->text(), QStringLiteral("Server Url:"));
    EXPECT_FALSE(window.btnCopyUrl->isEnabled());
    EXPECT_TRUE(window.lblState->isVisible());
    EXPECT_THAT(window.lblState->text().toStdString(), HasSubstr("input ended"));
    ExpectInputsEnabled(window, true);
    EXPECT_TRUE(GlobalLiveMuxer->Active());
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral("; ")).toStdString();
    // The server is gone after the end, so a later client gets "Connection refused" rather than
    // waiting.
    const qvtest::TClientResult late = Probe(url);
    EXPECT_NE(late.exitCode, 0) << late.out;
    EXPECT_THAT(late.err, HasSubstr("Connection refused"));

    // Started again, it streams again and the note goes.
    window.btnStart->click();
    EXPECT_EQ(window.btnStart->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(window.lblState->isVisible());
    Stop(window);
}

// A port another program listens on is named in the message, with what to do.
TEST_F(DrevantaWindow, APortInUseIsNamedWithWhatToDo) {
    // Binding to loopback port 0 lets the kernel pick a free port. getsockname reads it back, and
    // listen holds it in use.
    const int busy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(busy, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(busy, 1), 0);
    ASSERT_EQ(::getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    // Written before the window is built, so the window starts its server on the busy port.
    QSettings().setValue(QString::fromLatin1(TFormMain::PortSetting), port);
    const std::string clip = MakeClip("2");
    {
        TFormMain window;
        window.show();
        window.rbFile->setChecked(true);
        window.edtFile->setText(QString::fromStdString(clip));
        window.btnStart->click();
        // Exactly one message, naming the port and what to do.
        ASSERT_EQ(Messages.size(), 1);
        EXPECT_THAT(Messages.first().toStdString(),
                    StartsWith("Port " + std::to_string(port) +
                               " is in use by another program: choose another port (set Port in "));
        EXPECT_THAT(Messages.first().toStdString(), ::testing::Not(HasSubstr("live555")));
        EXPECT_EQ(window.btnStart->text(), QStringLiteral("Start"));
        EXPECT_FALSE(window.Server()->Active());
        EXPECT_FALSE(window.Converting());
        ExpectInputsEnabled(window, true);
    }
    ::close(busy);
}

// x11grab on a display that does not exist: the conversion fails after the server went up.
TEST_F(DrevantaWindow, ASourceThatFailsRollsTheStartBack) {
    ::setenv("DISPLAY", ":987", 1);
    // The display named above does not exist, so the conversion fails after the server is already
    // up. The message arrives later from the event loop, so the test pumps up to 15 s for it.
    TFormMain window;
    window.show();
    window.rbDesktop->setChecked(true);
    window.btnStart->click();
    ASSERT_TRUE(lvtest::Pump([&] { return !Messages.isEmpty(); }, 15000)) << "the failure was not shown";
    EXPECT_EQ(Messages,
              QStringList{QStringLiteral("Publishing stopped: the desktop of display :987 could not be "
                                         "read. Check that it is available, then press Start again.")});
    EXPECT_EQ(window.btnStart->text(), QStringLiteral("Start"));
    EXPECT_TRUE(window.btnStart->isEnabled());
    EXPECT_FALSE(window.Server()->Active());
    EXPECT_TRUE(GlobalLiveMuxer->Active());
    EXPECT_FALSE(window.Converting());
}

// Round 0 closes the window with no client; round 1 closes it while an ffmpeg client reads the
// stream into the null muxer.
TEST_F(DrevantaWindow, ClosingWhileStreamingStopsEverything) {
    const std::string clip = MakeClip();
    for (int i = 0; i < 2; ++i) {
        auto window = std::make_unique<TFormMain>();
        window->show();
        window->rbFile->setChecked(true);
        window->edtFile->setText(QString::fromStdString(clip));
        window->btnStart->click();
        ASSERT_EQ(window->btnStart->text(), QStringLiteral("Stop"));
        std::unique_ptr<qvtest::TBackgroundProgram> client;
        if (i == 1) {
            // A client takes packets while the window goes.
            client = std::make_unique<qvtest::TBackgroundProgram>(
                std::vector<std::string>{"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i",
                                         window->StreamUrl().toStdString(), "-f", "null", "-"});
        }
        if (client) {
            // The window counts the client within its timer's period or so.
            EXPECT_TRUE(lvtest::Pump(
                [&] { return window->lblClients->text() == QStringLiteral("Clients: 1"); }, 10000))
                << window->lblClients->text().toStdString();
        } else {
            // The condition never holds, so the event loop runs the full 1.5 s before the count is
            // read.
            lvtest::Pump([] { return false; }, 1500);
            EXPECT_EQ(window->lblClients->text(), QStringLiteral("Clients: 0"));
        }
        // Destroying the window mid-stream must drop the muxer's frame callback and streams, while
        // the global muxer itself stays active.
        window.reset();
        EXPECT_FALSE(GlobalLiveMuxer->OnFrame()) << "the muxer still calls the closed window";
        EXPECT_TRUE(GlobalLiveMuxer->Active());
        EXPECT_EQ(GlobalLiveMuxer->VideoCount() + GlobalLiveMuxer->AudioCount(), 0);
    }
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral("; ")).toStdString();
}

} // namespace
} // namespace quorvex
