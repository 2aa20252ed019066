// Lumivane's open paths, each driven through its action and dialog: a local file, an in-memory copy, an
// asynchronously fed stream, a URL from a local internet-radio peer, and a track range of an audio CD image.
// Every successful open fills the stream lists, the status, the seek bar and the Play caption and plays.
#include "LumivaneClips.h"
#include "LumivaneSupport.h"
#include "QtTestSupport.h"

#include "TFormPlayer.h"
#include "TSeekSlider.h"

#include "binding/AVHelpers.h"
#include "player/TAVPlayer.h"
#include "qt/TAVSDLView.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolTip>
#include <QUrl>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quorvex {
namespace {

using namespace quorvex::lumivane;

class LumivaneOpen : public lvtest::AppFixture {};

void ExpectClipLoaded(TFormPlayer& window) {
    ASSERT_EQ(window.cbbVideo->count(), 1);
    EXPECT_EQ(window.cbbVideo->itemText(0), QStringLiteral("Video Stream 0"));
    EXPECT_EQ(window.cbbVideo->currentIndex(), 0);
    ASSERT_EQ(window.cbbAudio->count(), 1);
    EXPECT_EQ(window.cbbAudio->itemText(0), QStringLiteral("Audio Stream 0 (eng, Tone)"));
    ASSERT_EQ(window.cbbSubtitle->count(), 2);
    EXPECT_EQ(window.cbbSubtitle->itemText(0), QString());
    EXPECT_EQ(window.cbbSubtitle->currentIndex(), 1);
    EXPECT_EQ(window.StatusPanel0->text(), QStringLiteral("Video:320x240"));
    EXPECT_EQ(window.barVideo->maximum(), 2);
    EXPECT_EQ(window.btnPlay->text(), QStringLiteral("Pause"));
    const int before = window.View()->PicturesDrawn();
    EXPECT_TRUE(lvtest::Pump([&] { return window.View()->PicturesDrawn() > before + 5; }, 8000))
        << "no pictures drawn";
    // Choosing the empty subtitle item turns subtitles off.
    window.cbbSubtitle->setCurrentIndex(0);
    EXPECT_EQ(window.Player()->SubtitleStreamIndex(), -1);
}

TEST_F(LumivaneOpen, FileMemoryAndAsyncStreamFillTheListsAndPlay) {
    const std::string clip = lvtest::MakeClip(FDir);
    TFormPlayer window;
    window.show();
    for (QAction* action : {window.actOpen, window.actOpenMem, window.actOpenAsync}) {
        SCOPED_TRACE(action->objectName().toStdString());
        Chosen << QString::fromStdString(clip);
        action->trigger();
        ASSERT_TRUE(lvtest::Pump([&] { return window.PendingOpen().isEmpty(); }, 30000))
            << "the open never ended";
        ASSERT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral("; ")).toStdString();
        ExpectClipLoaded(window);
        EXPECT_EQ(window.windowTitle(), "Lumivane - " + QFileInfo(QString::fromStdString(clip)).fileName());
        // The Play caption and icon follow the player's state.
        const QImage pauseIcon = window.btnPlay->icon().pixmap(QSize(32, 32)).toImage();
        window.btnPlay->click();
        EXPECT_TRUE(window.Player()->Paused());
        EXPECT_EQ(window.btnPlay->text(), QStringLiteral("Play"));
        EXPECT_NE(window.btnPlay->icon().pixmap(QSize(32, 32)).toImage(), pauseIcon);
        window.btnPlay->click();
        EXPECT_FALSE(window.Player()->Paused());
        EXPECT_EQ(window.btnPlay->icon().pixmap(QSize(32, 32)).toImage(), pauseIcon);
    }
    // A cancelled file dialog changes nothing.
    window.actOpen->trigger();
    EXPECT_EQ(window.cbbVideo->count(), 1);
}

// An MP4 fed through the asynchronous stream at its network pace: the open waits for much of the file (the
// demuxer cannot learn the stream's size), on the player's thread. The window keeps handling events and
// says what it is opening; a file whose index is at its end fails with a message naming it.
TEST_F(LumivaneOpen, AsyncStreamOpensWithoutHoldingTheWindow) {
    const auto make = [this](const std::string& name, const char* movflags) {
        const std::string clip = FDir.File(name);
        qvtest::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=10", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=44100:duration=10", "-c:v", "libx264", "-preset",
                        "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", movflags, clip});
        return QString::fromStdString(clip);
    };
    const QString faststart = make("faststart.mp4", "+faststart");
    TFormPlayer window;
    window.show();
    Chosen << faststart;
    window.actOpenAsync->trigger();
    // Back in the event loop before the movie is open.
    EXPECT_EQ(window.PendingOpen(), faststart);
    EXPECT_EQ(window.cbbVideo->count(), 0);
    EXPECT_TRUE(window.StatusPanel1->text().startsWith(QStringLiteral("Opening faststart.mp4")))
        << window.StatusPanel1->text().toStdString();
    window.tmrMetaTimer();
    EXPECT_TRUE(window.StatusPanel1->text().startsWith(QStringLiteral("Opening faststart.mp4")));
    ASSERT_TRUE(lvtest::Pump([&] { return window.PendingOpen().isEmpty(); }, 30000))
        << "the open never ended";
    ASSERT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(window.cbbVideo->count(), 1);
    EXPECT_EQ(window.StatusPanel0->text(), QStringLiteral("Video:320x180"));
    EXPECT_TRUE(window.StatusPanel1->text().startsWith(QStringLiteral("Position: ")));
    const int before = window.View()->PicturesDrawn();
    EXPECT_TRUE(lvtest::Pump([&] { return window.View()->PicturesDrawn() > before; }, 8000)) << "no pictures";

    // Bytes that are no media: the failure names the file chosen, never the player's stream: URL.
    const QString broken = QString::fromStdString(FDir.File("broken.mp4"));
    std::ofstream(broken.toStdString(), std::ios::binary) << std::string(10000, 'x');
    Chosen << broken;
    window.actOpenAsync->trigger();
    ASSERT_TRUE(lvtest::Pump([&] { return !Messages.isEmpty(); }, 30000)) << "the failure was not reported";
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(
        Messages[0].startsWith(QStringLiteral("Could not open \"%1\" as an async stream: ").arg(broken)))
        << Messages[0].toStdString();
    EXPECT_FALSE(Messages[0].contains(QRegularExpression(QStringLiteral("stream:[0-9]"))))
        << Messages[0].toStdString();
    EXPECT_TRUE(window.PendingOpen().isEmpty());
    EXPECT_EQ(window.cbbVideo->count(), 0);
}

// The centres of the four quadrants of a 320x180 picture as the view shows it.
std::vector<QColor> QuadrantCentres(TAVSDLView& view) {
    const QImage shot = view.grab().toImage();
    const QRect picture = TAVSDLView::DisplayRect(shot.width(), shot.height(), 320, 180, 1, 1);
    std::vector<QColor> colours;
    for (int q = 0; q < 4; ++q) {
        colours.push_back(shot.pixelColor(picture.x() + picture.width() * (q % 2 == 0 ? 1 : 3) / 4,
                                          picture.y() + picture.height() * (q < 2 ? 1 : 3) / 4));
    }
    return colours;
}

// After a file with pictures, one without: the view is emptied and the status says so; the rate chosen with
// Fast and Slow stays for the next file, shown in the status bar; the stream lists show whole labels.
TEST_F(LumivaneOpen, TheNextFileKeepsTheRateAndAFileWithoutVideoEmptiesTheView) {
    const std::string video = qttest::MakeQuadrantClip(FDir);
    const std::string audio = FDir.File("tone.wav");
    qvtest::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", audio});
    TFormPlayer window;
    window.show();
    window.View()->resize(320, 180);
    EXPECT_EQ(window.StatusPanel2->text(), QStringLiteral("Rate: 1x"));
    Chosen << QString::fromStdString(video);
    window.actOpen->trigger();
    ASSERT_TRUE(lvtest::Pump([&] { return window.View()->PicturesDrawn() > 0; }, 8000)) << "no pictures";
    const std::vector<QColor> shown = QuadrantCentres(*window.View());
    for (int q = 0; q < 4; ++q) {
        EXPECT_TRUE(qttest::Near(shown[q], qttest::kQuadrants[q], 40))
            << q << " " << qttest::Describe(shown[q]);
    }
    window.btnSlow->click();
    EXPECT_EQ(window.StatusPanel2->text(), QStringLiteral("Rate: 0.5x"));

    Chosen << QString::fromStdString(audio);
    window.actOpen->trigger();
    ASSERT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(window.StatusPanel0->text(), QStringLiteral("Video:None"));
    for (const QColor& c : QuadrantCentres(*window.View())) {
        EXPECT_TRUE(qttest::Near(c, Qt::black, 24))
            << "a picture of the earlier file stays: " << qttest::Describe(c);
    }
    EXPECT_EQ(window.Player()->PlaybackRate(), 0.5);
    EXPECT_EQ(window.StatusPanel2->text(), QStringLiteral("Rate: 0.5x"));

    // A label with a language and a title fits its list.
    Chosen << QString::fromStdString(lvtest::MakeClip(FDir));
    window.actOpen->trigger();
    ASSERT_EQ(window.cbbAudio->currentText(), QStringLiteral("Audio Stream 0 (eng, Tone)"));
    QCoreApplication::processEvents(); // the tool bar lays its widgets out again
    for (QComboBox* box : {window.cbbVideo, window.cbbAudio}) {
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.currentText = box->currentText();
        const QRect field =
            box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        EXPECT_LE(box->fontMetrics().horizontalAdvance(box->currentText()), field.width())
            << box->currentText().toStdString() << " is cut";
        EXPECT_EQ(box->itemData(box->currentIndex(), Qt::ToolTipRole).toString(), box->currentText());
    }
}

TEST_F(LumivaneOpen, StartupFilePlaysToTheEndAndRewinds) {
    const std::string clip = lvtest::MakeClip(FDir);
    TFormPlayer window(QString::fromStdString(clip));
    window.show();
    EXPECT_TRUE(lvtest::Pump(
        [&] { return window.windowTitle().startsWith(QStringLiteral("Playback Finished at ")); }, 10000))
        << window.windowTitle().toStdString();
    EXPECT_EQ(window.cbbVideo->count(), 1);
    window.tmrMetaTimer();
    EXPECT_TRUE(window.StatusPanel1->text().startsWith(QStringLiteral("Position: ")))
        << window.StatusPanel1->text().toStdString();
    EXPECT_TRUE(window.StatusPanel1->text().contains(QStringLiteral("Duration: 00:00:02")))
        << window.StatusPanel1->text().toStdString();
}

const char* kRadioScript = R"PY(
import socket, sys, threading
METAINT = 4096
data = open(sys.argv[1], 'rb').read()
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', 0))
srv.listen(4)
srv.settimeout(30)
print(srv.getsockname()[1], flush=True)
def serve(c):
    try:
        req = b''
        while b'\r\n\r\n' not in req:
            d = c.recv(4096)
            if not d:
                return
            req += d
        icy = b'icy-metadata: 1' in req.lower()
        head = 'HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Lumivane Test Radio\r\n'
        if icy:
            head += 'icy-metaint: %d\r\n' % METAINT
        c.sendall((head + '\r\n').encode())
        pos = 0
        while pos < len(data):
            chunk = data[pos:pos + METAINT]
            c.sendall(chunk)
            pos += len(chunk)
            if icy and len(chunk) == METAINT:
                t = b"StreamTitle='Test title';"
                n = (len(t) + 15) // 16
                c.sendall(bytes([n]) + t + b'\0' * (n * 16 - len(t)))
    except OSError:
        pass
    finally:
        c.close()
while True:
    try:
        conn, _ = srv.accept()
    except socket.timeout:
        break
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)PY";

// The radio peer as a child process, stopped by its pid when destroyed.
class TRadioPeer {
public:
    TRadioPeer(const std::string& script, const std::string& mp3) {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execlp("python3", "python3", script.c_str(), mp3.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        FOut = fds[0];
        std::string line;
        while (FPid > 0 && line.find('\n') == std::string::npos) {
            pollfd p{FOut, POLLIN, 0};
            char buf[32];
            if (::poll(&p, 1, 10000) != 1) {
                break;
            }
            const ssize_t n = ::read(FOut, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            line.append(buf, static_cast<std::size_t>(n));
        }
        Port = std::atoi(line.c_str());
    }
    ~TRadioPeer() {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            ::waitpid(FPid, nullptr, 0);
        }
        if (FOut >= 0) {
            ::close(FOut);
        }
    }
    int Port = 0;

private:
    pid_t FPid = -1;
    int FOut = -1;
};

TEST_F(LumivaneOpen, UrlOfAnInternetRadioWithCapitalScheme) {
    const std::string mp3 = FDir.File("radio.mp3");
    qvtest::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-c:a",
                    "libmp3lame", "-b:a", "128k", mp3});
    const std::string script = FDir.File("radio.py");
    std::ofstream(script) << kRadioScript;
    TRadioPeer peer(script, mp3);
    ASSERT_GT(peer.Port, 0) << "the radio peer did not start";
    TFormPlayer window;
    window.show();
    const QString url = QStringLiteral("HTTP://127.0.0.1:%1/radio").arg(peer.Port);
    lvtest::WhenModal([url](QDialog* d) {
        d->findChild<QLineEdit*>(QStringLiteral("URL"))->setText(url);
        d->findChild<QPushButton*>(QStringLiteral("btOK"))->click();
    });
    window.actOpenUrl->trigger();
    ASSERT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(window.Player()->Options().Text(), "icy=1\n");
    EXPECT_EQ(window.cbbVideo->count(), 0);
    EXPECT_EQ(window.cbbAudio->count(), 1);
    EXPECT_EQ(window.StatusPanel0->text(), QStringLiteral("Video:None"));
    EXPECT_EQ(window.btnPlay->text(), QStringLiteral("Pause"));
    EXPECT_TRUE(lvtest::Pump([&] { return window.Player()->Position() > 0.3; }, 8000));
    EXPECT_NE(window.Player()->GetShoutcastMetaHeader().find("Lumivane Test Radio"), std::string::npos);
    EXPECT_TRUE(lvtest::Pump(
        [&] { return window.Player()->GetShoutcastMeta().find("Test title") != std::string::npos; }, 5000));
}

// A port of 127.0.0.1 on which nothing listens (bound for a moment, then released).
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

TEST_F(LumivaneOpen, OptionsOfAUrlDoNotReachTheNextOpen) {
    const std::string clip = lvtest::MakeClip(FDir);
    const int port = ClosedPort();
    ASSERT_GT(port, 0);
    TFormPlayer window;
    window.show();
    for (QAction* action : {window.actOpen, window.actOpenMem, window.actOpenAsync}) {
        SCOPED_TRACE(action->objectName().toStdString());
        const QString url = QStringLiteral("http://127.0.0.1:%1/radio").arg(port);
        lvtest::WhenModal([url](QDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("URL"))->setText(url);
            d->findChild<QPushButton*>(QStringLiteral("btOK"))->click();
        });
        window.actOpenUrl->trigger();
        ASSERT_EQ(Messages.size(), 1);
        EXPECT_TRUE(Messages[0].startsWith(QStringLiteral("Could not open \"%1\": ").arg(url)))
            << Messages[0].toStdString();
        Messages.clear();
        Chosen << QString::fromStdString(clip);
        action->trigger();
        ASSERT_TRUE(lvtest::Pump([&] { return window.PendingOpen().isEmpty(); }, 30000))
            << "the open never ended";
        ASSERT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(window.Player()->Options().Count(), 0);
        EXPECT_TRUE(window.Player()->Playing());
        EXPECT_EQ(window.cbbVideo->count(), 1);
    }
}

// A URL that fails after a movie played leaves nothing of that movie in the status: its duration goes with
// it.
TEST_F(LumivaneOpen, AFailedUrlLeavesNoDurationOfThePreviousMovie) {
    const std::string clip = lvtest::MakeClip(FDir);
    const int port = ClosedPort();
    ASSERT_GT(port, 0);
    TFormPlayer window;
    window.show();
    Chosen << QString::fromStdString(clip);
    window.actOpen->trigger();
    ASSERT_TRUE(lvtest::Pump(
        [&] { return window.StatusPanel1->text().contains(QStringLiteral("Duration: 00:00:02")); }, 5000))
        << window.StatusPanel1->text().toStdString();
    const QString url = QStringLiteral("http://127.0.0.1:%1/none.mp4").arg(port);
    lvtest::WhenModal([url](QDialog* d) {
        d->findChild<QLineEdit*>(QStringLiteral("URL"))->setText(url);
        d->findChild<QPushButton*>(QStringLiteral("btOK"))->click();
    });
    window.actOpenUrl->trigger();
    ASSERT_EQ(Messages.size(), 1);
    Messages.clear();
    // Two ticks of the status timer.
    lvtest::Pump([] { return false; }, 1100);
    EXPECT_EQ(window.StatusPanel1->text().toStdString(), "Position: 00:00:00.000 Duration: 00:00:00.000");
    EXPECT_EQ(window.barVideo->maximum(), 0);
}

// Periods of the left channel of 16-bit stereo samples (samples between upward zero crossings) that fall in
// [low, high].
int PeriodsBetween(const std::vector<std::int16_t>& samples, int low, int high) {
    int count = 0;
    std::size_t last = 0;
    for (std::size_t i = 1; i < samples.size() / 2; ++i) {
        if (samples[(i - 1) * 2] < 0 && samples[i * 2] >= 0) {
            const auto period = static_cast<int>(i - last);
            if (last > 0 && period >= low && period <= high) {
                ++count;
            }
            last = i;
        }
    }
    return count;
}

TEST_F(LumivaneOpen, AudioCdRangePlaysOnlyTheChosenTrack) {
    // Sound goes to a file: the tone that was played can be measured.
    const std::string out =
        std::getenv("LV_SOUND_OUT") ? std::getenv("LV_SOUND_OUT") : FDir.File("sound.raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "0", 1);
    const std::string bin = FDir.File("disc.bin");
    qvtest::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-f", "lavfi",
                    "-i", "sine=frequency=1000:sample_rate=44100:duration=2", "-filter_complex",
                    "[0][1]concat=n=2:v=0:a=1", "-ac", "2", "-f", "s16le", bin});
    const std::string cue = FDir.File("disc.cue");
    std::ofstream(cue) << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                       << "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n";
    TFormPlayer window;
    window.show();
    Chosen << QString::fromStdString(cue);
    lvtest::WhenModal([](QDialog* d) {
        d->findChild<QPushButton*>(QStringLiteral("btnImage"))->click();
        d->findChild<QComboBox*>(QStringLiteral("cbbChapter"))->setCurrentIndex(1);
        d->findChild<QComboBox*>(QStringLiteral("cbbThrough"))->setCurrentIndex(1);
        d->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    });
    window.actOpenCd->trigger();
    ASSERT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(window.cbbAudio->count(), 1);
    EXPECT_EQ(window.cbbVideo->count(), 0);
    EXPECT_EQ(window.barVideo->maximum(), 1); // 2 s less the guard at the end of the disc
    // The range ends before the disc does: the player reports the end and does not spin on the last sector.
    EXPECT_TRUE(lvtest::Pump(
        [&] { return window.windowTitle().startsWith(QStringLiteral("Playback Finished at ")); }, 10000));
    window.Player()->CloseMovie();
    std::ifstream in(out, std::ios::binary);
    std::vector<std::int16_t> samples;
    std::int16_t s[2];
    while (in.read(reinterpret_cast<char*>(s), sizeof s)) {
        samples.push_back(s[0]);
        samples.push_back(s[1]);
    }
    ASSERT_GT(samples.size(), 44100u) << "too little sound was written";
    // At 44.1 kHz track 2's 1000 Hz tone has periods of 44.1 samples, track 1's 440 Hz tone of 100.2.
    const int track2 = PeriodsBetween(samples, 42, 47);
    const int track1 = PeriodsBetween(samples, 96, 105);
    EXPECT_GT(track2, 1500) << "track 2 was not played through";
    EXPECT_LT(track1, 20) << "track 1 was played";
}

// Dropped files and URLs, the recent files and the position kept for a file left in the middle, the seek
// keys and the seek bar's click and time tip.
TEST_F(LumivaneOpen, DropsRecentFilesResumeAndSeekBar) {
    QSettings().clear(); // run with others in one process, the settings may outlive their folder
    const std::string first = lvtest::MakeLongClip(FDir, "first.mp4", 16);
    const std::string second = FDir.File("second.mp4");
    std::filesystem::copy_file(first, second);
    const auto drop = [](QWidget& target, QMimeData* mime) {
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        // Straight to the window (the application routes drops only during a real drag).
        static_cast<QObject&>(target).event(&event);
        return event.isAccepted();
    };
    {
        TFormPlayer window;
        window.show();
        QMimeData file;
        file.setUrls({QUrl::fromLocalFile(QString::fromStdString(first))});
        ASSERT_TRUE(drop(window, &file));
        ASSERT_TRUE(window.Player()->Playing());
        EXPECT_EQ(window.barVideo->maximum(), 16);
        // Text that names no file and no network URL is refused (a stream: URL names an object of this
        // process); the file stays open.
        for (const char* text : {"stream:1", "javascript:alert(1)", "no such file"}) {
            QMimeData refused;
            refused.setText(QString::fromLatin1(text));
            EXPECT_FALSE(drop(window, &refused)) << text;
        }
        EXPECT_TRUE(window.Player()->Playing());
        EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral("; ")).toStdString();

        // The seek keys, then the seek bar clicked near its end and hovered in the middle.
        window.actSeekForward->trigger();
        EXPECT_TRUE(lvtest::Pump([&] { return window.Player()->Position() >= 4.5; }, 5000))
            << window.Player()->Position();
        window.actSeekBack->trigger();
        EXPECT_TRUE(lvtest::Pump([&] { return window.Player()->Position() < 4; }, 5000))
            << window.Player()->Position();
        TSeekSlider& bar = *window.barVideo;
        EXPECT_EQ(bar.ValueAt(0), 0);
        EXPECT_EQ(bar.ValueAt(bar.width() - 1), 16);
        QTest::mouseMove(&bar, QPoint(bar.width() / 2, bar.height() / 2));
        EXPECT_TRUE(lvtest::Pump([] { return QToolTip::isVisible(); }, 2000));
        const int middle = bar.ValueAt(bar.width() / 2);
        EXPECT_NEAR(middle, 8, 1);
        EXPECT_EQ(QToolTip::text(),
                  QString::fromStdString(ClockText(static_cast<double>(middle), cdSeconds)));
        QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier,
                          QPoint(bar.ValueAt(0) + bar.width() * 5 / 8, bar.height() / 2));
        EXPECT_TRUE(lvtest::Pump([&] { return window.Player()->Position() >= 8.5; }, 5000))
            << window.Player()->Position();

        // Opening the next file keeps the position of the first one and puts both in the recent list.
        QMimeData next;
        next.setText(QString::fromStdString(second));
        ASSERT_TRUE(drop(window, &next));
        ASSERT_EQ(window.miRecent->actions().size(), 2);
        EXPECT_EQ(window.miRecent->actions()[0]->text(), QStringLiteral("second.mp4"));
        EXPECT_EQ(window.miRecent->actions()[1]->text(), QStringLiteral("first.mp4"));
    }
    // A new window has the same list; the first file opens from it where it was left.
    TFormPlayer window;
    window.show();
    ASSERT_EQ(window.miRecent->actions().size(), 2);
    window.miRecent->actions()[1]->trigger();
    ASSERT_TRUE(window.Player()->Playing());
    EXPECT_TRUE(lvtest::Pump([&] { return window.Player()->Position() >= 8; }, 5000))
        << window.Player()->Position();
}

// Bright pixels in the view: on a black clip, only subtitle text is bright.
int BrightPixels(TAVSDLView& view) {
    const QImage shot = view.grab().toImage();
    int n = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            n += c.red() > 180 && c.green() > 180 && c.blue() > 180 ? 1 : 0;
        }
    }
    return n;
}

// A black clip with one subtitle cue from 0.3 s to 4.5 s: shown on the picture without asking, and gone once
// "Enable Subtitle" is unchecked while the cue is still due.
TEST_F(LumivaneOpen, SubtitlesAreShownByDefaultAndTheSwitchHidesThem) {
    const std::string srt = FDir.File("cue.srt");
    std::ofstream(srt) << "1\n00:00:00,300 --> 00:00:04,500\nA subtitle on the picture\n\n";
    const std::string clip = FDir.File("subtitled.mkv");
    qvtest::Ffmpeg({"-f", "lavfi", "-i", "color=black:s=320x180:r=10:d=5", "-i", srt, "-map", "0:v", "-map",
                    "1:s", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:s", "srt",
                    clip});
    TFormPlayer window;
    window.show();
    window.View()->resize(320, 180);
    EXPECT_TRUE(window.miSubtitle->isChecked());
    window.OpenMedia(QString::fromStdString(clip));
    ASSERT_EQ(window.cbbSubtitle->currentIndex(), 1);
    const auto inCue = [&] {
        const double pts = window.Player()->Sync().vidclk.Pts();
        return pts > 0.5 && pts < 4.0;
    };
    ASSERT_TRUE(lvtest::Pump([&] { return inCue() && BrightPixels(*window.View()) > 20; }, 8000))
        << "the subtitle is drawn by default";
    window.miSubtitle->trigger();
    EXPECT_FALSE(window.miSubtitle->isChecked());
    // The next pictures come without the text; look at them while the cue is still due.
    const int drawn = window.View()->PicturesDrawn();
    ASSERT_TRUE(lvtest::Pump([&] { return window.View()->PicturesDrawn() > drawn + 2; }, 5000));
    int looked = 0;
    lvtest::Pump(
        [&] {
            if (!inCue()) {
                return true;
            }
            ++looked;
            EXPECT_EQ(BrightPixels(*window.View()), 0) << "the subtitle stays after it was switched off";
            return looked >= 20;
        },
        5000);
    EXPECT_GT(looked, 0) << "the cue ended before the view could be checked";
}

} // namespace
} // namespace quorvex
