// Lumivane on a private session bus, driven as desktop media keys and panel applets drive it: playerctl
// (through the player interface's methods, properties and change signals) and dbus-send (the root
// interface). The window runs in this process; the bus daemon and the clients are child processes.
#include "LumivaneClips.h"
#include "LumivaneSupport.h"

#include "TFormPlayer.h"
#include "TMprisService.h"

#include "player/TAVPlayer.h"

#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QUrl>

#include <cstdlib>

namespace quorvex {
namespace {

using namespace quorvex::lumivane;

struct TRunResult {
    int code = -1; // the exit code; -1 when the program did not start, crashed or ran out of time
    QString out;
};

// Runs a program to its end (at most limit_ms) while this process keeps serving its event loop.
TRunResult RunProgram(const QString& program, const QStringList& arguments, int limit_ms = 10000) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        return {};
    }
    lvtest::Pump([&] { return process.state() == QProcess::NotRunning; }, limit_ms);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        return {};
    }
    TRunResult result;
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return result;
}

// A session bus of the test's own, named to this process (and the programs it starts) through
// DBUS_SESSION_BUS_ADDRESS while it exists. The daemon is a child process, ended when this is destroyed.
class TSessionBus {
public:
    explicit TSessionBus(const std::string& folder) {
        FDaemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                       QStringLiteral("--print-address=1"),
                       QStringLiteral("--address=unix:dir=") + QString::fromStdString(folder)});
        if (!FDaemon.waitForStarted(5000)) {
            return;
        }
        lvtest::Pump([&] { return FDaemon.canReadLine() || FDaemon.state() == QProcess::NotRunning; }, 5000);
        FAddress = QString::fromUtf8(FDaemon.readLine()).trimmed();
        if (!FAddress.isEmpty()) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", FAddress.toUtf8().constData(), 1);
        }
    }
    ~TSessionBus() {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        FDaemon.terminate();
        if (!FDaemon.waitForFinished(3000)) {
            FDaemon.kill();
            FDaemon.waitForFinished(2000);
        }
    }
    TSessionBus(const TSessionBus&) = delete;
    TSessionBus& operator=(const TSessionBus&) = delete;

    bool Ready() const { return !FAddress.isEmpty(); }

private:
    QProcess FDaemon;
    QString FAddress;
};

class LumivaneMpris : public lvtest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        for (const char* program : {"dbus-daemon", "dbus-send", "playerctl"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
                GTEST_SKIP() << program << " is not installed";
            }
        }
    }

    TRunResult Ctl(const QStringList& arguments) {
        return RunProgram(QStringLiteral("playerctl"),
                          QStringList{QStringLiteral("--player=lumivane")} + arguments);
    }
    QString Status() { return Ctl({QStringLiteral("status")}).out; }
};

TEST_F(LumivaneMpris, PlayerctlDrivesTheWindow) {
    const std::string clip = lvtest::MakeLongClip(FDir, "long clip.mp4", 20);
    const QString clipUrl = QString::fromUtf8(QUrl::fromLocalFile(QString::fromStdString(clip)).toEncoded());
    TSessionBus bus(FDir.Path().string());
    ASSERT_TRUE(bus.Ready()) << "dbus-daemon gave no address";

    TFormPlayer window;
    window.show();
    ASSERT_NE(window.Mpris(), nullptr);
    EXPECT_EQ(window.Mpris()->ServiceName(), QStringLiteral("org.mpris.MediaPlayer2.lumivane"));
    {
        // A second player while the name is taken: the name with the instance.
        TFormPlayer second;
        ASSERT_NE(second.Mpris(), nullptr);
        EXPECT_EQ(second.Mpris()->ServiceName(), QStringLiteral("org.mpris.MediaPlayer2.lumivane.instance%1")
                                                     .arg(QCoreApplication::applicationPid()));
    }
    EXPECT_EQ(RunProgram(QStringLiteral("playerctl"), {QStringLiteral("--list-all")}).out,
              QStringLiteral("lumivane"));

    // The root interface.
    const TRunResult root =
        RunProgram(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                                 QStringLiteral("--dest=org.mpris.MediaPlayer2.lumivane"),
                                                 QStringLiteral("/org/mpris/MediaPlayer2"),
                                                 QStringLiteral("org.freedesktop.DBus.Properties.GetAll"),
                                                 QStringLiteral("string:org.mpris.MediaPlayer2")});
    ASSERT_EQ(root.code, 0);
    for (const char* expected : {"string \"Lumivane\"", "string \"lumivane\"", "string \"rtsp\"",
                                 "string \"video/x-matroska\"", "\"CanQuit\"", "\"CanRaise\""}) {
        EXPECT_TRUE(root.out.contains(QString::fromLatin1(expected))) << expected << "\n"
                                                                      << root.out.toStdString();
    }

    // Nothing open: stopped, and the transport does nothing.
    EXPECT_EQ(Status(), QStringLiteral("Stopped"));
    Ctl({QStringLiteral("play-pause")});
    EXPECT_FALSE(window.Player()->Playing());

    // A client that follows the state through the change signals.
    QProcess follow;
    follow.start(QStringLiteral("playerctl"),
                 {QStringLiteral("--player=lumivane"), QStringLiteral("--follow"), QStringLiteral("status")});
    ASSERT_TRUE(follow.waitForStarted(5000));
    lvtest::Pump([&] { return follow.canReadLine(); }, 3000);

    // OpenUri opens the file; the metadata names it.
    ASSERT_EQ(Ctl({QStringLiteral("open"), clipUrl}).code, 0);
    ASSERT_TRUE(window.Player()->Playing());
    EXPECT_EQ(window.cbbVideo->count(), 1);
    EXPECT_EQ(Status(), QStringLiteral("Playing"));
    const TRunResult metadata =
        Ctl({QStringLiteral("metadata"), QStringLiteral("--format"),
             QStringLiteral("{{xesam:url}}|{{xesam:title}}|{{mpris:length}}|{{mpris:trackid}}")});
    const QStringList fields = metadata.out.split(QLatin1Char('|'));
    ASSERT_EQ(fields.size(), 4) << metadata.out.toStdString();
    EXPECT_EQ(fields[0], clipUrl);
    EXPECT_EQ(fields[1], QStringLiteral("long clip.mp4"));
    EXPECT_NEAR(fields[2].toLongLong(), 20000000, 200000);
    EXPECT_TRUE(fields[3].contains(QStringLiteral("/org/quorvex/lumivane/track/")))
        << fields[3].toStdString();

    // PlayPause toggles the player and the Play button.
    Ctl({QStringLiteral("play-pause")});
    EXPECT_TRUE(window.Player()->Paused());
    EXPECT_EQ(window.btnPlay->text(), QStringLiteral("Play"));
    EXPECT_EQ(Status(), QStringLiteral("Paused"));
    Ctl({QStringLiteral("play-pause")});
    EXPECT_FALSE(window.Player()->Paused());
    EXPECT_EQ(window.btnPlay->text(), QStringLiteral("Pause"));

    // Seek (relative) and SetPosition (absolute) move the position.
    Ctl({QStringLiteral("position"), QStringLiteral("8+")});
    EXPECT_TRUE(lvtest::Pump([&] { return window.Player()->Position() >= 8; }, 5000))
        << window.Player()->Position();
    EXPECT_GE(Ctl({QStringLiteral("position")}).out.toDouble(), 8.0);
    Ctl({QStringLiteral("position"), QStringLiteral("3")});
    EXPECT_TRUE(lvtest::Pump([&] { return window.Player()->Position() < 6; }, 5000))
        << window.Player()->Position();

    // Volume moves the volume bar.
    Ctl({QStringLiteral("volume"), QStringLiteral("0.4")});
    EXPECT_EQ(window.barSoundLevel->value(), 40);
    EXPECT_DOUBLE_EQ(Ctl({QStringLiteral("volume")}).out.toDouble(), 0.4);

    // Rate: written through the properties interface, brought into the player's range; Fast is seen.
    const auto setRate = [&](const char* value) {
        return RunProgram(
            QStringLiteral("dbus-send"),
            {QStringLiteral("--session"), QStringLiteral("--print-reply"),
             QStringLiteral("--dest=org.mpris.MediaPlayer2.lumivane"),
             QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.freedesktop.DBus.Properties.Set"),
             QStringLiteral("string:org.mpris.MediaPlayer2.Player"), QStringLiteral("string:Rate"),
             QStringLiteral("variant:double:") + QString::fromLatin1(value)});
    };
    ASSERT_EQ(setRate("1.5").code, 0);
    EXPECT_DOUBLE_EQ(window.Player()->PlaybackRate(), 1.5);
    setRate("10");
    EXPECT_DOUBLE_EQ(window.Player()->PlaybackRate(), TAVPlayer::MaxPlaybackRate);
    window.btnNormal->click();
    const TRunResult rate =
        RunProgram(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                                 QStringLiteral("--dest=org.mpris.MediaPlayer2.lumivane"),
                                                 QStringLiteral("/org/mpris/MediaPlayer2"),
                                                 QStringLiteral("org.freedesktop.DBus.Properties.GetAll"),
                                                 QStringLiteral("string:org.mpris.MediaPlayer2.Player")});
    EXPECT_TRUE(rate.out.contains(QStringLiteral("\"Rate\"\n         variant             double 1")))
        << rate.out.toStdString();
    EXPECT_TRUE(rate.out.contains(QStringLiteral("double 0.25"))) << rate.out.toStdString();

    // Stop: paused at the start; Play starts from there.
    Ctl({QStringLiteral("stop")});
    EXPECT_TRUE(lvtest::Pump([&] { return window.Player()->Paused(); }, 5000));
    EXPECT_EQ(Status(), QStringLiteral("Stopped"));
    EXPECT_EQ(Ctl({QStringLiteral("position")}).out.toDouble(), 0.0);
    Ctl({QStringLiteral("play")});
    EXPECT_FALSE(window.Player()->Paused());
    lvtest::Pump([] { return false; }, 500);
    EXPECT_LT(window.Player()->Position(), 2.5);
    Ctl({QStringLiteral("stop")});
    EXPECT_EQ(Status(), QStringLiteral("Stopped"));

    // What cannot be opened is refused with an error, and the clip stays open.
    for (const QString& refused : {QStringLiteral("stream:1"), clipUrl + QStringLiteral(".missing")}) {
        EXPECT_NE(Ctl({QStringLiteral("open"), refused}).code, 0) << refused.toStdString();
    }
    EXPECT_TRUE(window.Player()->Playing());
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral("; ")).toStdString();

    // The follower saw every change of state.
    lvtest::Pump([] { return false; }, 300);
    follow.terminate();
    follow.waitForFinished(3000);
    const QString seen = QString::fromUtf8(follow.readAllStandardOutput());
    EXPECT_TRUE(seen.contains(QStringLiteral("Stopped\nPlaying\nPaused\nPlaying\nStopped\nPlaying\nStopped")))
        << seen.toStdString();

    // Quit closes the window, which leaves the bus.
    RunProgram(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.mpris.MediaPlayer2.lumivane"),
                QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.mpris.MediaPlayer2.Quit")});
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(RunProgram(QStringLiteral("playerctl"), {QStringLiteral("--list-all")}).out, QString());
}

} // namespace
} // namespace quorvex
