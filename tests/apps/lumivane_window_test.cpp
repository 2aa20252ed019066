// Lumivane's main window without media: its controls and actions, the start-up argument, URL and stream URL
// texts, the subtitle switch, the effects actions, the snapshot, the CD dialog with an injected image, and
// closing the window while an asynchronous feed runs.
#include "LumivaneClips.h"
#include "LumivaneSupport.h"

#include "TDvdCombo.h"
#include "TFormCd.h"
#include "TFormPlayer.h"
#include "TFormSelectURL.h"
#include "TFormVEffects.h"
#include "TFrameFilters.h"

#include "common/TFileChooser.h"
#include "common/TIconHelper.h"

#include "platform/TMemoryStream.h"
#include "player/TAVPlayer.h"
#include "qt/TAVSDLView.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <QToolBar>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace quorvex {
namespace {

using namespace quorvex::lumivane;

// An empty fixture: each window test gets its setup, its FDir directory and its Messages and
// Chosen lists from lvtest::AppFixture.
class LumivaneWindow : public lvtest::AppFixture {};

// StartupFileFromArguments accepts exactly one argument that names an existing regular file. Two
// copies of that same file, a path that was never created, a directory and an empty list all give
// an empty string.
TEST(LumivaneTexts, StartupArgumentUrlsAndStreamUrls) {
    qvtest::TempDir dir;
    const QString file = QString::fromStdString(dir.File("a.mkv"));
    // One byte is written so the path exists as a regular file. The ".gone" case relies on that
    // longer name never being created.
    std::ofstream(file.toStdString()) << "x";
    EXPECT_EQ(TFormPlayer::StartupFileFromArguments({file}), file);
    EXPECT_EQ(TFormPlayer::StartupFileFromArguments({file, file}), QString());
    EXPECT_EQ(TFormPlayer::StartupFileFromArguments({file + QStringLiteral(".gone")}), QString());
    EXPECT_EQ(TFormPlayer::StartupFileFromArguments({QString::fromStdString(dir.Path().string())}),
              QString());
    EXPECT_EQ(TFormPlayer::StartupFileFromArguments({}), QString());

    struct Case {
        const char* in;
        const char* out;
        bool icy;
    } cases[] = {
        {"HTTP://Example.org/Radio", "http://Example.org/Radio", true},
        {"hTtP://a/b?u=HTTP://c", "http://a/b?u=HTTP://c", true},
        {"RtSp://host/Live", "rtsp://host/Live", false},
        {"https://host/x", "https://host/x", false},
        {"mmsh://host/x", "mmsh://host/x", false},
        // A whole URL after the dialog's prefix keeps its own scheme.
        {"http://rtsp://host/Live", "rtsp://host/Live", false},
        {"http://RTSP://host/Live", "rtsp://host/Live", false},
        {"http://https://host/x", "https://host/x", false},
        {"http://HTTP://host/x", "http://host/x", true},
        {" rtsp://host/x\n", "rtsp://host/x", false},
        {"http://host:8000/a?b=c://d", "http://host:8000/a?b=c://d", true},
    };
    for (const Case& c : cases) {
        // The flag starts at the opposite of the expected value, so the check proves NormaliseUrl
        // writes it in every case rather than leaving it as it was.
        bool icy = !c.icy;
        EXPECT_EQ(TFormPlayer::NormaliseUrl(QString::fromLatin1(c.in), icy).toStdString(), c.out);
        EXPECT_EQ(icy, c.icy) << c.in;
    }

    TMemoryStream stream;
    // StreamUrlFor gives "stream:" followed by a decimal number. A path with an extension adds
    // that extension with its case kept, so with the same stream "/x/Clip.MP4" yields the
    // extensionless text plus ".MP4".
    const QString bare = TFormPlayer::StreamUrlFor(stream, QStringLiteral("/x/noext"));
    EXPECT_TRUE(bare.startsWith(QStringLiteral("stream:")));
    bool number = false;
    // mid(7) skips the seven characters of "stream:", leaving only the number to parse.
    bare.mid(7).toLongLong(&number);
    EXPECT_TRUE(number) << bare.toStdString();
    EXPECT_EQ(TFormPlayer::StreamUrlFor(stream, QStringLiteral("/x/Clip.MP4")),
              bare + QStringLiteral(".MP4"));
}

TEST_F(LumivaneWindow, EveryControlAndAction) {
    TFormPlayer window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Lumivane"));
    struct Control {
        const char* name;
        const char* caption;
    } buttons[] = {{"btnGotoBegin", "Goto Beginning"},
                   {"btnPlay", "Play"},
                   {"btnStep", "Step Forward"},
                   {"btnGotoEnd", "Goto End"},
                   {"btnSnapShot", "SnapShot"},
                   {"btnFast", "Fast"},
                   {"btnSlow", "Slow"},
                   {"btnNormal", "Normal"}};
    for (const Control& b : buttons) {
        auto* button = window.findChild<QPushButton*>(QString::fromLatin1(b.name));
        // ASSERT_NE ends the test at the first missing control, so the caption check below never
        // dereferences a null pointer.
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->text().toStdString(), b.caption);
    }
    Control actions[] = {{"actOpen", "Open Video/Audio File"},
                         {"actOpenCd", "Open Audio CD"},
                         {"actOpenUrl", "Open Url"},
                         {"actOpenMem", "Open as memory stream"},
                         {"actOpenAsync", "Open as Async Stream"},
                         {"actExit", "Exit"},
                         {"actVideoEffects", "Video Effects"},
                         {"actAudioEffects", "Audio Effects"},
                         {"actHomePage", "Homepage"},
                         {"actAbout", "About..."},
                         {"actSaveSnapShot", "Save Snapshot"},
                         {"actFullScreen", "Full Screen"},
                         {"miSubtitle", "Enable Subtitle"}};
    for (const Control& a : actions) {
        auto* action = window.findChild<QAction*>(QString::fromLatin1(a.name));
        ASSERT_NE(action, nullptr) << a.name;
        EXPECT_EQ(action->text().toStdString(), a.caption);
    }
    // Subtitles start enabled, and the three stream combo boxes exist before any media is opened.
    EXPECT_TRUE(window.miSubtitle->isChecked());
    for (const char* name : {"cbbVideo", "cbbAudio", "cbbSubtitle"}) {
        EXPECT_NE(window.findChild<QComboBox*>(QString::fromLatin1(name)), nullptr) << name;
    }
    EXPECT_EQ(window.barSoundLevel->maximum(), 100);
    EXPECT_EQ(window.barSoundLevel->value(), 100);
    EXPECT_EQ(window.barSoundLevel->toolTip(), QStringLiteral("Sound Volume"));
    EXPECT_NE(window.findChild<QToolBar*>(QStringLiteral("tlbNavigate")), nullptr);
    EXPECT_EQ(window.StatusPanel0->text(), QStringLiteral("Video:None"));
    QStringList menus;
    for (QAction* m : window.menuBar()->actions()) {
        menus << m->text();
    }
    EXPECT_EQ(menus, QStringList({"&File", "Effects", "Settings", "Help"}));
    // Shortcuts: the volume keys move the volume bar; M mutes and restores.
    window.actVolumeDown->trigger();
    EXPECT_EQ(window.barSoundLevel->value(), 95);
    EXPECT_DOUBLE_EQ(window.Player()->Volume(), 0.95);
    window.actMute->trigger();
    EXPECT_EQ(window.Player()->Volume(), 0.0);
    // The second mute trigger brings back the bar's earlier value of 95, not full volume.
    window.actMute->trigger();
    EXPECT_EQ(window.barSoundLevel->value(), 95);
    // Fast and Slow double and halve the player's rate within its range; Normal restores it. The status bar
    // shows the rate.
    struct {
        QPushButton* button;
        double rate;
        const char* shown;
    } steps[] = {{window.btnFast, 2.0, "Rate: 2x"},     {window.btnFast, 4.0, "Rate: 4x"},
                 {window.btnFast, 4.0, "Rate: 4x"},     {window.btnNormal, 1.0, "Rate: 1x"},
                 {window.btnSlow, 0.5, "Rate: 0.5x"},   {window.btnSlow, 0.25, "Rate: 0.25x"},
                 {window.btnSlow, 0.25, "Rate: 0.25x"}, {window.btnNormal, 1.0, "Rate: 1x"}};
    for (const auto& step : steps) {
        step.button->click();
        EXPECT_EQ(window.Player()->PlaybackRate(), step.rate) << step.button->objectName().toStdString();
        EXPECT_EQ(window.StatusPanel2->text().toStdString(), step.shown);
    }
}

// Without an icon theme (as on the offscreen platform and bare X sessions) every action and button still
// shows a picture: the bundled one where the applications bundle one under the theme name, else the style's.
TEST_F(LumivaneWindow, IconsWithoutAnIconTheme) {
    // Icon theme settings are process-wide, so they are saved here and put back at the end for
    // later tests.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QStringList fallbackPaths = QIcon::fallbackSearchPaths();
    const QString theme = QIcon::themeName();
    QIcon::setThemeSearchPaths({});
    QIcon::setFallbackSearchPaths({});
    QIcon::setThemeName(QString());
    // With no search paths and no theme name, Qt finds no theme icon, which document-open
    // confirms.
    ASSERT_FALSE(QIcon::hasThemeIcon(QStringLiteral("document-open")));
    {
        TFormPlayer window;
        // Looks up an action first, then a push button. If neither exists it returns a null icon,
        // so a wrong name fails the comparison instead of crashing.
        const auto named = [&](const char* name) -> QIcon {
            if (auto* action = window.findChild<QAction*>(QString::fromLatin1(name))) {
                return action->icon();
            }
            auto* button = window.findChild<QPushButton*>(QString::fromLatin1(name));
            return button ? button->icon() : QIcon();
        };
        int checked = 0;
        // Only actions with an object name are checked, and every push button is checked.
        for (QAction* action : window.findChildren<QAction*>()) {
            if (!action->objectName().isEmpty()) {
                EXPECT_FALSE(action->icon().isNull()) << action->objectName().toStdString();
                ++checked;
            }
        }
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
            ++checked;
        }
        // Requiring at least 30 checked controls keeps the loops from passing over a nearly empty
        // window.
        EXPECT_GE(checked, 30);
        const auto bundled = [](const char* themeName) {
            const QString path = app::TIconHelper::BundledPath(themeName);
            // An empty path also makes the QImage null, so a missing bundled file fails both here
            // and in the comparison.
            EXPECT_FALSE(path.isEmpty()) << themeName << " is not bundled";
            return QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        // Both sides are converted to premultiplied ARGB32 so equality compares pixels, not
        // storage formats. Sizes must match too, so each icon has to render at its bundled
        // picture's own size.
        const auto pixels = [](const QIcon& icon, int size) {
            return icon.pixmap(QSize(size, size))
                .toImage()
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        // Several controls share one picture: play, play/pause and normal all use
        // media-playback-start, while volume up and the unmuted mute action use audio-volume-high.
        struct Bundled {
            const char* control;
            const char* themeName;
        } cases[] = {
            {"actOpen", "document-open"},          {"actSaveSnapShot", "camera-photo"},
            {"btnSnapShot", "camera-photo"},       {"actFullScreen", "view-fullscreen"},
            {"btnPlay", "media-playback-start"},   {"actPlayPause", "media-playback-start"},
            {"btnNormal", "media-playback-start"}, {"actVolumeUp", "audio-volume-high"},
            {"actMute", "audio-volume-high"},
        };
        for (const Bundled& c : cases) {
            EXPECT_EQ(pixels(named(c.control), 32), bundled(c.themeName)) << c.control;
        }
        // Without a bundled picture the style's standard one is used.
        EXPECT_TRUE(app::TIconHelper::BundledPath("media-skip-backward").isEmpty());
        EXPECT_EQ(pixels(window.btnGotoBegin->icon(), 16),
                  pixels(QApplication::style()->standardIcon(QStyle::SP_MediaSkipBackward), 16));
        // Muted, the mute action shows a muted speaker; the window carries the program's icon.
        window.actMute->trigger();
        EXPECT_EQ(pixels(window.actMute->icon(), 32), bundled("audio-volume-muted"));
        window.actMute->trigger();
        EXPECT_EQ(pixels(window.actMute->icon(), 32), bundled("audio-volume-high"));
        EXPECT_EQ(pixels(window.windowIcon(), 256), bundled("lumivane"));
    }
    // Puts back the settings saved at the start of the test.
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setFallbackSearchPaths(fallbackPaths);
    QIcon::setThemeName(theme);
}

// Triggering the checkable action flips both its check state and the player's DisableSubtitle,
// which always stay opposite. Two triggers return to the start, where subtitles are on.
TEST_F(LumivaneWindow, SubtitleSwitchTwiceRestores) {
    TFormPlayer window;
    const bool before = window.Player()->DisableSubtitle();
    window.miSubtitle->trigger();
    EXPECT_NE(window.Player()->DisableSubtitle(), before);
    EXPECT_EQ(window.miSubtitle->isChecked(), !window.Player()->DisableSubtitle());
    window.miSubtitle->trigger();
    EXPECT_EQ(window.Player()->DisableSubtitle(), before);
    EXPECT_TRUE(window.miSubtitle->isChecked());
}

TEST_F(LumivaneWindow, EffectsDialogsSetTheFiltersOnOkOnly) {
    TFormPlayer window;
    // trigger() only returns once the modal dialog has closed, so the callback that answers it
    // must be registered before the action fires. Cancel here leaves the filters empty.
    lvtest::WhenModal([](QDialog* d) {
        d->findChild<QCheckBox*>(QStringLiteral("chkVFlip"))->setChecked(true);
        d->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    });
    window.actVideoEffects->trigger();
    EXPECT_EQ(window.Player()->VideoFilters(), "");
    lvtest::WhenModal([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Video Effects"));
        d->findChild<QCheckBox*>(QStringLiteral("chkVFlip"))->setChecked(true);
        d->findChild<QCheckBox*>(QStringLiteral("chkNegate"))->setChecked(true);
        d->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    });
    window.actVideoEffects->trigger();
    // OK joins the checked video effects with commas, here "vflip,negate". The audio dialog's Vol
    // box alone gives "volume=0.1".
    EXPECT_EQ(window.Player()->VideoFilters(), "vflip,negate");
    lvtest::WhenModal([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Audio Effects"));
        d->findChild<QCheckBox*>(QStringLiteral("chkVol"))->setChecked(true);
        d->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    });
    window.actAudioEffects->trigger();
    EXPECT_EQ(window.Player()->AudioFilters(), "volume=0.1");
    // A new dialog each time: it opens with its defaults.
    lvtest::WhenModal([](QDialog* d) {
        EXPECT_FALSE(d->findChild<QCheckBox*>(QStringLiteral("chkVFlip"))->isChecked());
        d->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    });
    window.actVideoEffects->trigger();
    // OK with nothing checked replaces the earlier "vflip,negate" with an empty list, so OK sets
    // the whole filter text rather than adding to it.
    EXPECT_EQ(window.Player()->VideoFilters(), "");
}

TEST_F(LumivaneWindow, OpenDialogsOfferTheCommonMediaFiles) {
    TFormPlayer window;
    QStringList filters;
    // The handler stands in for the file dialog: it records each filter and returns an empty name,
    // as a cancel would, so no file is opened.
    quorvex::app::TFileChooser::SetHandler(
        [&](quorvex::app::TChooserMode, const QString&, const QString& filter) {
            filters << filter;
            return QString();
        });
    for (QAction* action : {window.actOpen, window.actOpenMem, window.actOpenAsync}) {
        action->trigger();
    }
    ASSERT_EQ(filters.size(), 3);
    for (const QString& filter : filters) {
        for (const char* pattern : {"*.mp4", "*.mkv", "*.webm", "*.mov", "*.ts", "*.avi", "*.mp3", "*.m4a",
                                    "*.flac", "*.ogg", "*.wav"}) {
            // Splitting at spaces, parentheses and semicolons means each pattern must appear as a
            // whole word. For example, "Media (*.mp4 *.mkv)" yields "*.mp4".
            EXPECT_TRUE(
                filter.split(QRegularExpression(QStringLiteral("[ ();]+"))).contains(QLatin1String(pattern)))
                << pattern << " in " << filter.toStdString();
        }
    }
}

TEST_F(LumivaneWindow, UrlDialogCancelChangesNothingAndAFailedOpenIsReported) {
    TFormPlayer window;
    lvtest::WhenModal([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Open URL"));
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("URL"));
        EXPECT_EQ(edit->text(), QStringLiteral("http://"));
        // The prefix is selected: a URL typed in replaces it.
        EXPECT_EQ(edit->selectedText(), QStringLiteral("http://"));
        QTest::keyClicks(edit, QStringLiteral("rtsp://host/live"));
        EXPECT_EQ(edit->text(), QStringLiteral("rtsp://host/live"));
        d->findChild<QPushButton*>(QStringLiteral("btCancel"))->click();
    });
    window.actOpenUrl->trigger();
    // A cancelled URL dialog neither reports anything nor opens a stream.
    EXPECT_TRUE(Messages.isEmpty());
    lvtest::WhenModal([](QDialog* d) {
        d->findChild<QLineEdit*>(QStringLiteral("URL"))
            ->setText(QStringLiteral("HTTP://127.0.0.1:1/none.mp3"));
        d->findChild<QPushButton*>(QStringLiteral("btOK"))->click();
    });
    window.actOpenUrl->trigger();
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].startsWith(QStringLiteral("Could not open \"http://127.0.0.1:1/none.mp3\": ")))
        << Messages[0].toStdString();
    EXPECT_TRUE(Messages[0].endsWith(QStringLiteral("then open it again or choose another.")))
        << Messages[0].toStdString();
    // Opening an http URL sets the player option icy=1, matching the flag NormaliseUrl returns for
    // that scheme.
    EXPECT_EQ(window.Player()->Options().Text(), "icy=1\n");
    EXPECT_FALSE(window.Player()->Playing());
    // A file that cannot be opened, directly or as a memory stream: the message names the file and the
    // cause, never the player's stream: URL; the window stays usable.
    const QString missing = QString::fromStdString(FDir.File("missing.mkv"));
    const QString broken = QString::fromStdString(FDir.File("broken.mkv"));
    std::ofstream(broken.toStdString(), std::ios::binary) << std::string(5000, 'x');
    const struct {
        QAction* action;
        QString file;
    } failures[] = {{window.actOpen, missing}, {window.actOpenMem, broken}};
    for (const auto& f : failures) {
        SCOPED_TRACE(f.action->objectName().toStdString());
        Messages.clear();
        // Chosen supplies the path that the file dialog opened by the action returns.
        Chosen << f.file;
        f.action->trigger();
        ASSERT_EQ(Messages.size(), 1);
        EXPECT_TRUE(Messages[0].startsWith(QStringLiteral("Could not open \"%1\": ").arg(f.file)))
            << Messages[0].toStdString();
        // A memory-stream open goes through a stream: URL, yet the message must show only the
        // chosen file path.
        EXPECT_FALSE(Messages[0].contains(QRegularExpression(QStringLiteral("stream:[0-9]"))))
            << Messages[0].toStdString();
        EXPECT_EQ(window.StatusPanel0->text(), QStringLiteral("Video:None"));
        EXPECT_FALSE(window.Player()->Playing());
    }
}

TEST_F(LumivaneWindow, SnapshotWritesA32BitBitmap) {
    const std::string clip = lvtest::MakeClip(FDir);
    const auto saved = std::filesystem::current_path();
    // The snapshot button writes test.bmp into the working directory, so FDir becomes the working
    // directory. The old one is restored only after the window is destroyed at the end of the
    // block.
    std::filesystem::current_path(FDir.Path());
    {
        TFormPlayer window;
        window.show();
        window.OpenMedia(QString::fromStdString(clip));
        window.btnSnapShot->click();
        // The file is waited for for up to 5000 ms. If it never appears, the ASSERT_TRUE on
        // opening it below reports the missing file.
        lvtest::Pump([&] { return QFile::exists(QStringLiteral("test.bmp")); }, 5000);
        Chosen << QString::fromStdString(FDir.File("chosen"));
        // Save Snapshot takes its name from the file dialog answer and adds ".bmp", so "chosen"
        // becomes chosen.bmp.
        window.actSaveSnapShot->trigger();
        lvtest::Pump([&] { return QFile::exists(QString::fromStdString(FDir.File("chosen.bmp"))); }, 5000);
    }
    std::filesystem::current_path(saved);
    for (const std::string& name : {std::string("test.bmp"), std::string("chosen.bmp")}) {
        std::ifstream in(FDir.File(name), std::ios::binary);
        ASSERT_TRUE(in) << name << " was not written";
        // 54 bytes cover the 14-byte BMP file header and the 40-byte info header. Fields are
        // little-endian, and the low two bytes are enough for 320 and 240.
        unsigned char header[54] = {};
        in.read(reinterpret_cast<char*>(header), sizeof header);
        EXPECT_EQ(header[0], 'B');
        EXPECT_EQ(header[1], 'M');
        EXPECT_EQ(header[18] | header[19] << 8, 320) << name; // width
        EXPECT_EQ(header[22] | header[23] << 8, 240) << name; // height
        EXPECT_EQ(header[28], 32) << name;                    // bits per pixel
    }
}

// A CUE sheet over raw CD audio: track 1 a 440 Hz tone, track 2 a 1000 Hz tone, seconds each.
std::string MakeCdImage(const qvtest::TempDir& dir, double seconds) {
    // 16-bit little-endian stereo at 44100 Hz is the raw CD audio layout that the cue sheet's
    // BINARY file expects.
    const std::string bin = dir.File("disc.bin");
    const std::string secs = std::to_string(seconds);
    qvtest::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + secs, "-f",
                    "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=" + secs,
                    "-filter_complex", "[0][1]concat=n=2:v=0:a=1", "-ac", "2", "-f", "s16le", bin});
    const std::string cue = dir.File("disc.cue");
    // CD positions count 75 frames per second, and the cue index is minutes:seconds:frames. For 2
    // seconds, frames is 150 and the index is "00:02:00"; 2.5 seconds would give 187 frames and
    // "00:02:37".
    const int frames = static_cast<int>(seconds * 75);
    char index[16];
    std::snprintf(index, sizeof index, "%02d:%02d:%02d", frames / 75 / 60, frames / 75 % 60, frames % 75);
    std::ofstream(cue) << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                       << "  TRACK 02 AUDIO\n    INDEX 01 " << index << "\n";
    return cue;
}

TEST_F(LumivaneWindow, CdDialogWithAnImage) {
    const std::string cue = MakeCdImage(FDir, 2);
    TFormCd dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Open CD"));
    EXPECT_FALSE(dialog.btnOk->isEnabled());
    Chosen << QString::fromStdString(cue);
    dialog.btnImage->click();
    // Choosing an image makes the cue path the drive and fills both track lists, one entry per
    // track.
    EXPECT_EQ(dialog.CDDrive(), QString::fromStdString(cue));
    ASSERT_EQ(dialog.cbbChapter->count(), 2);
    ASSERT_EQ(dialog.cbbThrough->count(), 2);
    EXPECT_TRUE(dialog.btnOk->isEnabled());
    dialog.cbbChapter->setCurrentIndex(1);
    dialog.cbbThrough->setCurrentIndex(0); // track 2 through 1
    // OK stays enabled only while the first track does not come after the last one.
    EXPECT_FALSE(dialog.btnOk->isEnabled());
    dialog.cbbThrough->setCurrentIndex(1);
    EXPECT_TRUE(dialog.btnOk->isEnabled());
    dialog.btnOk->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Times are in microseconds: track 2 starts at 2 s, which is 2000000, and the whole disc lasts
    // 4 s.
    EXPECT_EQ(dialog.StartTime(), 2000000);
    // Track 2 ends with the disc: the range stops short of its last sectors.
    EXPECT_LT(dialog.EndTime(), 4000000);
    EXPECT_GT(dialog.EndTime(), 3900000);
    // A file that is no disc image leaves the lists empty and OK disabled.
    const std::string junk = FDir.File("junk.cue");
    std::ofstream(junk) << "not a cue sheet";
    Chosen << QString::fromStdString(junk);
    dialog.btnImage->click();
    // Loading a file that is not a cue sheet clears the two tracks listed before.
    EXPECT_EQ(dialog.cbbChapter->count(), 0);
    EXPECT_FALSE(dialog.btnOk->isEnabled());
    // The system's list: names from the CD-ROM table, devices without a disc left out.
    const std::string info = FDir.File("info");
    std::ofstream(info) << "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\ndrive name:\t\tsr1\tsr0\n";
    // SystemDrives reads the "drive name:" line, adding "/dev/" to each name and keeping the order
    // listed.
    EXPECT_EQ(TDvdCombo::SystemDrives(info), (std::vector<QString>{"/dev/sr1", "/dev/sr0"}));
    // A device path that does not exist has no disc ready.
    EXPECT_FALSE(TDvdCombo::DiscReady(QString::fromStdString(FDir.File("nothing"))));
    const std::string mounts = FDir.File("mounts");
    std::ofstream(mounts) << "/dev/sda1 / ext4 rw 0 0\n/dev/sr0 /media/My\\040Disc iso9660 ro 0 0\n";
    // In the mounts file, "\040" encodes a space in the mount point, and MountPoint decodes it. A
    // device that is not listed gives an empty string.
    EXPECT_EQ(TDvdCombo::MountPoint(QStringLiteral("/dev/sr0"), mounts), QStringLiteral("/media/My Disc"));
    EXPECT_EQ(TDvdCombo::MountPoint(QStringLiteral("/dev/sr1"), mounts), QString());
}

TEST_F(LumivaneWindow, ClosingDuringAnAsynchronousFeed) {
    const std::string clip = lvtest::MakeClip(FDir);
    // A wait of 0 closes the window right after the feed starts, while 300 ms lets the feed run
    // first, so both an early and a later close are covered.
    for (int wait_ms : {0, 300}) {
        auto window = std::make_unique<TFormPlayer>();
        window->show();
        Chosen << QString::fromStdString(clip);
        window->actOpenAsync->trigger();
        lvtest::Pump([] { return false; }, wait_ms);
        window->close();
        // Destroying the window inside the loop means the running feed has to be dealt with by
        // close() and destruction alone.
        window.reset();
    }
    // Opening again while a feed runs ends the earlier feeder first.
    TFormPlayer window;
    window.OpenAsync(QString::fromStdString(clip));
    // The second open comes while the first feed is still starting, so it has to end the earlier
    // feeder first.
    window.OpenAsync(QString::fromStdString(clip));
    // An empty PendingOpen means the open has finished. The wait is limited to 30 seconds.
    ASSERT_TRUE(lvtest::Pump([&] { return window.PendingOpen().isEmpty(); }, 30000))
        << "the open never ended";
    // Exactly one video entry shows that the two opens did not add duplicate streams.
    EXPECT_EQ(window.cbbVideo->count(), 1);
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral("; ")).toStdString();
}

} // namespace
} // namespace quorvex
