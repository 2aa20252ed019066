/*
 * Main window of the player: it owns a TAVPlayer shown in a TAVSDLView, plus a memory stream, an
 * asynchronous stream and a feeder that copies the first into the second. Every open starts with
 * PrepareOpen, which abandons a pending asynchronous open, saves the resume position and closes
 * the movie. One of OpenMedia, OpenUrl, OpenMemory or OpenAsync then opens, and RefreshAfterOpen
 * rebuilds the stream lists, seek bar, volume and resume position. A 500 ms timer keeps the seek
 * bar and status bar in step with the player. QSettings hold the recent files and the resume
 * positions, keyed by a local file's absolute path, and the Media methods report and change the
 * playback state for TMprisService.
 */
#include "TFormPlayer.h"

#include "TAsyncFeeder.h"
#include "TFormAEffects.h"
#include "TFormAbout.h"
#include "TFormCd.h"
#include "TFormSelectURL.h"
#include "TFormVEffects.h"
#include "TFrameAudioFilters.h"
#include "TMprisService.h"
#include "TFrameFilters.h"
#include "TSeekSlider.h"

#include "common/TExceptionGuard.h"
#include "common/TFileChooser.h"
#include "common/TIconHelper.h"
#include "common/TMessageSink.h"

#include "binding/AVHelpers.h"
#include "io/StreamProtocol.h"
#include "io/TAVAsyncStream.h"
#include "platform/TMemoryStream.h"
#include "player/TAVPlayer.h"
#include "qt/TAVSDLView.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

extern "C" {
#include <libavutil/avutil.h>
}

namespace quorvex::lumivane {

namespace {
// The file dialog shows each kind's patterns after its name.
const char* const kOpenFilter =
    "Video Files|*.mp4;*.mkv;*.webm;*.mov;*.avi;*.flv;*.wmv;*.ts;*.vob;*.mpg;*.mpeg|"
    "Audio Files|*.wav;*.mp3;*.m4a;*.flac;*.ogg|"
    "Picture Files|*.bmp;*.jpg|"
    "All Files|*.*";
// AddRecent drops the oldest entries beyond this count.
constexpr int kRecentMax = 8;
constexpr double kResumeMargin = 5.0; // seconds from either end within which no resume position is kept

QString ReplaceFirstNoCase(const QString& text, const QString& what) {
    const int at = static_cast<int>(text.indexOf(what, 0, Qt::CaseInsensitive));
    if (at < 0) {
        return text;
    }
    QString result = text;
    result.replace(at, what.size(), what.toLower());
    return result;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, const char* icon,
                        QStyle::StandardPixmap fallback) {
    auto* button =
        new QPushButton(app::TIconHelper::Icon(icon, fallback), QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    // A focused button would take the Space key itself, and Space is the window's Play/Pause
    // shortcut.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}
} // namespace

TFormPlayer::TFormPlayer(const QString& startupFile, QWidget* parent)
    : QMainWindow(parent), avpPlayer(std::make_unique<TAVPlayer>(nullptr)),
      FMemStream(std::make_unique<TMemoryStream>()), FAsyncStream(std::make_unique<TAVAsyncStream>()),
      FFeeder(std::make_unique<TAsyncFeeder>()), FStartupFile(startupFile) {
    setObjectName(QStringLiteral("FormPlayer"));
    setWindowTitle(QStringLiteral("Lumivane"));
    setAcceptDrops(true);
    setWindowIcon(app::TIconHelper::Icon("lumivane", QStyle::SP_MediaPlay));
    // Volume 1 matches the sound slider's starting value of 100, which the slider's handler
    // divides by 100.
    avpPlayer->SetVolume(1);
    avpPlayer->SetClockType(clAudio);
    avpPlayer->SetDisableVideo(false);
    avpPlayer->SetDisableAudio(false);
    avpPlayer->SetDisableSubtitle(false);
    // Pictures in RGB: the snapshot saves the next presented picture only in that mode.
    avpPlayer->SetRGBMode(true);
    avpPlayer->ForceYv12 = false;
    // The player's callbacks run their handlers under Guard, like every slot of the window.
    avpPlayer->OnPlaybackFinished = [this](TObject*) { Guard([this] { avpPlayerPlaybackFinished(); }); };

    // The order matters: the controls put actMute in the tool bar, and the menus hand the popup to
    // viewVideo and fill miRecent.
    CreateActions();
    CreateControls();
    CreateMenus();
    resize(847, 586);
    // screen() can be null, and then the window keeps its default position.
    if (const QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    tmrMeta = new QTimer(this);
    tmrMeta->setObjectName(QStringLiteral("tmrMeta"));
    tmrMeta->setInterval(500);
    // Each tick refreshes the seek bar, the position text and the Play caption through
    // tmrMetaTimer.
    connect(tmrMeta, &QTimer::timeout, this, [this] { Guard([this] { tmrMetaTimer(); }); });
    tmrMeta->start();
    UpdateVideoStatus();
    UpdateRateStatus();
    UpdatePlayCaption();
    // Until this line FMpris is empty, so the NotifyStateChanged calls made while the window is
    // built do nothing.
    FMpris = TMprisService::Start(*this);
}

TFormPlayer::~TFormPlayer() {
    FMpris.reset();
    // The feeder first (it writes the asynchronous stream), then the movie, then the streams it read.
    FFeeder->Stop();
    FAsyncStream->SetEOF(true);
    // A destructor must not throw, so any failure while saving or closing is dropped.
    try {
        SaveResumePosition();
        avpPlayer->CloseMovie();
    } catch (...) {
    }
    // The view received the raw player pointer in CreateControls, so it is detached before the
    // player is destroyed.
    viewVideo->SetPlayer(nullptr);
    avpPlayer.reset();
}

// Every slot, timer tick and player callback of the window runs its body through here, with the
// window passed to TExceptionGuard.
void TFormPlayer::Guard(const std::function<void()>& body) {
    app::TExceptionGuard::Run(this, body);
}

// Wires an action's triggered signal to a member handler, run under Guard.
void TFormPlayer::Connect(QAction* action, void (TFormPlayer::*handler)()) {
    connect(action, &QAction::triggered, this,
            [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
}

void TFormPlayer::CreateActions() {
    const auto make = [this](const char* name, const char* caption, const char* icon,
                             QStyle::StandardPixmap fallback) {
        auto* action =
            new QAction(app::TIconHelper::Icon(icon, fallback), QString::fromLatin1(caption), this);
        action->setObjectName(QString::fromLatin1(name));
        addAction(action); // shortcuts work wherever the focus is in the window
        return action;
    };
    actOpen = make("actOpen", "Open Video/Audio File", "document-open", QStyle::SP_DialogOpenButton);
    actOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    actOpenCd = make("actOpenCd", "Open Audio CD", "media-optical-audio", QStyle::SP_DriveCDIcon);
    actOpenUrl = make("actOpenUrl", "Open Url", "network-server", QStyle::SP_DriveNetIcon);
    actOpenUrl->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    actOpenMem = make("actOpenMem", "Open as memory stream", "drive-harddisk", QStyle::SP_DriveHDIcon);
    actOpenAsync = make("actOpenAsync", "Open as Async Stream", "network-wired", QStyle::SP_DriveNetIcon);
    actExit = make("actExit", "Exit", "application-exit", QStyle::SP_DialogCloseButton);
    actExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    actVideoEffects = make("actVideoEffects", "Video Effects", "video-display", QStyle::SP_DesktopIcon);
    actAudioEffects = make("actAudioEffects", "Audio Effects", "audio-card", QStyle::SP_MediaVolume);
    actHomePage = make("actHomePage", "Homepage", "go-home", QStyle::SP_DirHomeIcon);
    actAbout = make("actAbout", "About...", "help-about", QStyle::SP_MessageBoxInformation);
    actSaveSnapShot = make("actSaveSnapShot", "Save Snapshot", "camera-photo", QStyle::SP_DialogSaveButton);
    actOpenISO = make("actOpenISO", "Select DVD ISO", "media-optical", QStyle::SP_DriveDVDIcon);
    actOpenDvd = make("actOpenDvd", "Select Dvd Driver", "drive-optical", QStyle::SP_DriveDVDIcon);
    actOpenDvdFolder = make("actOpenDvdFolder", "Select DVD Folder", "folder", QStyle::SP_DirIcon);
    actProcAmp = make("actProcAmp", "Brightness, Contract,Saturation,Hue", "preferences-desktop-display",
                      QStyle::SP_ComputerIcon);
    for (QAction* unused : {actOpenISO, actOpenDvd, actOpenDvdFolder, actProcAmp}) {
        unused->setEnabled(false);
    }
    actFullScreen = make("actFullScreen", "Full Screen", "view-fullscreen", QStyle::SP_TitleBarMaxButton);
    actFullScreen->setShortcut(QKeySequence(Qt::Key_F));
    miSubtitle =
        make("miSubtitle", "Enable Subtitle", "media-view-subtitles", QStyle::SP_FileDialogDetailedView);
    miSubtitle->setCheckable(true);
    miSubtitle->setChecked(true);
    actPlayPause = make("actPlayPause", "Play/Pause", "media-playback-start", QStyle::SP_MediaPlay);
    actPlayPause->setShortcut(QKeySequence(Qt::Key_Space));
    actSeekBack = make("actSeekBack", "Back 5 Seconds", "media-seek-backward", QStyle::SP_MediaSeekBackward);
    actSeekBack->setShortcut(QKeySequence(Qt::Key_Left));
    actSeekForward =
        make("actSeekForward", "Forward 5 Seconds", "media-seek-forward", QStyle::SP_MediaSeekForward);
    actSeekForward->setShortcut(QKeySequence(Qt::Key_Right));
    actVolumeUp = make("actVolumeUp", "Volume Up", "audio-volume-high", QStyle::SP_MediaVolume);
    actVolumeUp->setShortcut(QKeySequence(Qt::Key_Up));
    actVolumeDown = make("actVolumeDown", "Volume Down", "audio-volume-low", QStyle::SP_MediaVolume);
    actVolumeDown->setShortcut(QKeySequence(Qt::Key_Down));
    actMute = make("actMute", "Mute", "audio-volume-high", QStyle::SP_MediaVolume);
    actMute->setShortcut(QKeySequence(Qt::Key_M));
    actStepFrame = make("actStepFrame", "Step Forward", "go-next", QStyle::SP_ArrowRight);
    actStepFrame->setShortcut(QKeySequence(Qt::Key_Period));

    Connect(actOpen, &TFormPlayer::actOpenExecute);
    Connect(actOpenCd, &TFormPlayer::actOpenCdExecute);
    Connect(actOpenUrl, &TFormPlayer::actOpenUrlExecute);
    Connect(actOpenMem, &TFormPlayer::actOpenMemExecute);
    Connect(actOpenAsync, &TFormPlayer::actOpenAsyncExecute);
    Connect(actVideoEffects, &TFormPlayer::actVideoEffectsExecute);
    Connect(actAudioEffects, &TFormPlayer::actAudioEffectsExecute);
    Connect(actAbout, &TFormPlayer::actAboutExecute);
    Connect(actSaveSnapShot, &TFormPlayer::actSaveSnapShotExecute);
    Connect(miSubtitle, &TFormPlayer::miSubtitleClick);
    Connect(actFullScreen, &TFormPlayer::ToggleFullScreen);
    Connect(actPlayPause, &TFormPlayer::btnPlayClick);
    // Opens the home page directly, without Guard.
    connect(actHomePage, &QAction::triggered, this, [] { TFormAbout::lblUrlClick(); });
    connect(actExit, &QAction::triggered, this, &QWidget::close);
    connect(actSeekBack, &QAction::triggered, this, [this] { Guard([this] { SeekBy(-5); }); });
    connect(actSeekForward, &QAction::triggered, this, [this] { Guard([this] { SeekBy(5); }); });
    // Moves the slider by 5 within its 0 to 100. The slider keeps to its range, so 98 goes to 100,
    // and its valueChanged handler sets the player's volume.
    connect(actVolumeUp, &QAction::triggered, this,
            [this] { barSoundLevel->setValue(barSoundLevel->value() + 5); });
    connect(actVolumeDown, &QAction::triggered, this,
            [this] { barSoundLevel->setValue(barSoundLevel->value() - 5); });
    // Mute stores the level it replaces, and the next press restores it. With no level above 0
    // stored, for example after the slider was dragged to 0, it restores 100.
    connect(actMute, &QAction::triggered, this, [this] {
        if (barSoundLevel->value() > 0) {
            FVolumeBeforeMute = barSoundLevel->value();
            barSoundLevel->setValue(0);
        } else {
            barSoundLevel->setValue(FVolumeBeforeMute > 0 ? FVolumeBeforeMute : 100);
        }
    });
    connect(actStepFrame, &QAction::triggered, this, [this] { Guard([this] { avpPlayer->StepForward(); }); });
}

void TFormPlayer::CreateControls() {
    tlbNavigate = addToolBar(QStringLiteral("Navigate"));
    tlbNavigate->setObjectName(QStringLiteral("tlbNavigate"));
    tlbNavigate->setMovable(false);
    tlbNavigate->addAction(actMute);
    // The slider's 0 to 100 maps to the player's volume 0 to 1.
    barSoundLevel = new QSlider(Qt::Horizontal, tlbNavigate);
    barSoundLevel->setObjectName(QStringLiteral("barSoundLevel"));
    barSoundLevel->setRange(0, 100);
    barSoundLevel->setValue(100);
    barSoundLevel->setToolTip(QStringLiteral("Sound Volume"));
    barSoundLevel->setFixedWidth(120);
    barSoundLevel->setFocusPolicy(Qt::NoFocus);
    tlbNavigate->addWidget(barSoundLevel);
    const auto addList = [this](const char* caption, const char* name) {
        auto* label = new QLabel(QString::fromLatin1(caption), tlbNavigate);
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumWidth(60);
        tlbNavigate->addWidget(label);
        auto* box = new QComboBox(tlbNavigate);
        box->setObjectName(QString::fromLatin1(name));
        // Wide enough for the labels with their language and title; the tool tip has the full label too.
        box->setMinimumWidth(145);
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        box->setFocusPolicy(Qt::NoFocus);
        tlbNavigate->addWidget(box);
        return box;
    };
    cbbVideo = addList("Video", "cbbVideo");
    cbbAudio = addList("Audio", "cbbAudio");
    cbbSubtitle = addList("Subtitle", "cbbSubtitle");

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    viewVideo = new TAVSDLView(central);
    viewVideo->setObjectName(QStringLiteral("viewVideo"));
    // Only the view takes keyboard focus; the buttons, sliders and lists are all set to none.
    viewVideo->setFocusPolicy(Qt::StrongFocus);
    viewVideo->SetPlayer(avpPlayer.get());
    layout->addWidget(viewVideo, 1);
    barVideo = new TSeekSlider(central);
    barVideo->setObjectName(QStringLiteral("barVideo"));
    barVideo->setFixedHeight(45);
    // The range stays 0 to 0 until RefreshAfterOpen sets it to the opened movie's whole seconds.
    barVideo->setRange(0, 0);
    barVideo->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(barVideo);
    auto* pnlBottom = new QWidget(central);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(41);
    auto* buttons = new QHBoxLayout(pnlBottom);
    btnGotoBegin = MakeButton(pnlBottom, "btnGotoBegin", "Goto Beginning", "media-skip-backward",
                              QStyle::SP_MediaSkipBackward);
    btnPlay = MakeButton(pnlBottom, "btnPlay", "Play", "media-playback-start", QStyle::SP_MediaPlay);
    btnStep = MakeButton(pnlBottom, "btnStep", "Step Forward", "go-next", QStyle::SP_ArrowRight);
    btnGotoEnd =
        MakeButton(pnlBottom, "btnGotoEnd", "Goto End", "media-skip-forward", QStyle::SP_MediaSkipForward);
    btnSnapShot =
        MakeButton(pnlBottom, "btnSnapShot", "SnapShot", "camera-photo", QStyle::SP_DialogSaveButton);
    btnFast = MakeButton(pnlBottom, "btnFast", "Fast", "media-seek-forward", QStyle::SP_MediaSeekForward);
    btnSlow = MakeButton(pnlBottom, "btnSlow", "Slow", "media-seek-backward", QStyle::SP_MediaSeekBackward);
    btnNormal = MakeButton(pnlBottom, "btnNormal", "Normal", "media-playback-start", QStyle::SP_MediaPlay);
    for (QPushButton* b :
         {btnGotoBegin, btnPlay, btnStep, btnGotoEnd, btnSnapShot, btnFast, btnSlow, btnNormal}) {
        buttons->addWidget(b);
    }
    buttons->addStretch();
    layout->addWidget(pnlBottom);
    setCentralWidget(central);

    StatusPanel0 = new QLabel(this);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setFixedWidth(150);
    StatusPanel1 = new QLabel(this);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel1->setMinimumWidth(500);
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->addWidget(StatusPanel0);
    statusBar()->addWidget(StatusPanel1, 1);
    StatusPanel2 = new QLabel(this);
    StatusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    statusBar()->addPermanentWidget(StatusPanel2);

    // Events of the controls.
    connect(barSoundLevel, &QSlider::valueChanged, this, [this](int value) {
        // The slider, the volume and mute actions, and MediaSetVolume all change the volume
        // through this handler. RefreshAfterOpen blocks it while showing the player's own volume.
        Guard([this, value] { avpPlayer->SetVolume(value / 100.0); });
        UpdateMuteIcon();
        NotifyStateChanged();
    });
    connect(barVideo, &QSlider::valueChanged, this, [this](int value) {
        Guard([this, value] {
            // The slider holds whole seconds, scaled back by the real duration: with maximum 120,
            // value 30 and Duration 120.4, the position is 30.1 s. Maximum 0 means nothing is
            // open. The timer and RefreshAfterOpen block this signal, so only the person's moves
            // seek.
            if (barVideo->maximum() != 0) {
                avpPlayer->SetPosition(static_cast<double>(value) / barVideo->maximum() *
                                       avpPlayer->Duration());
            }
        });
    });
    connect(cbbVideo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        Guard([this, index] {
            // Clearing the list gives index -1, which is ignored.
            if (index >= 0) {
                avpPlayer->SetVideoStreamIndex(index);
                UpdateVideoStatus();
            }
        });
    });
    connect(cbbAudio, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        Guard([this, index] {
            if (index >= 0) {
                avpPlayer->SetAudioStreamIndex(index);
            }
        });
    });
    connect(cbbSubtitle, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        Guard([this, index] {
            if (index >= 0) {
                // Item 0 of the subtitle list is the empty entry, so item i selects subtitle
                // stream i - 1 and the empty entry selects -1.
                avpPlayer->SetSubtitleStreamIndex(index - 1);
            }
        });
    });
    connect(btnGotoBegin, &QPushButton::clicked, this,
            [this] { Guard([this] { avpPlayer->SetPosition(0); }); });
    connect(btnPlay, &QPushButton::clicked, this, [this] { Guard([this] { btnPlayClick(); }); });
    connect(btnStep, &QPushButton::clicked, this, [this] { Guard([this] { avpPlayer->StepForward(); }); });
    connect(btnGotoEnd, &QPushButton::clicked, this,
            [this] { Guard([this] { avpPlayer->SetPosition(avpPlayer->Duration()); }); });
    // The button writes to a fixed relative name, so the file lands in the process's working
    // directory.
    connect(btnSnapShot, &QPushButton::clicked, this,
            [this] { Guard([this] { avpPlayer->SaveSnapShot("test.bmp"); }); });
    // Fast and Slow double and halve the playback rate within the player's range (sound keeps its pitch);
    // the rate stays for the next files until Normal, and the status bar shows it all along.
    const auto setRate = [this](double rate) {
        avpPlayer->SetPlaybackRate(std::clamp(rate, TAVPlayer::MinPlaybackRate, TAVPlayer::MaxPlaybackRate));
        UpdateRateStatus();
        NotifyStateChanged();
    };
    // Each press doubles or halves the current rate, for example 1 to 2 to 4, or 1 to 0.5, before
    // setRate clamps it.
    connect(btnFast, &QPushButton::clicked, this,
            [this, setRate] { setRate(avpPlayer->PlaybackRate() * 2); });
    connect(btnSlow, &QPushButton::clicked, this,
            [this, setRate] { setRate(avpPlayer->PlaybackRate() / 2); });
    connect(btnNormal, &QPushButton::clicked, this, [setRate] { setRate(1.0); });
    // Double-clicking the picture toggles full screen.
    viewVideo->OnDblClick = [this](TObject*) { Guard([this] { ToggleFullScreen(); }); };
}

void TFormPlayer::CreateMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("miFile"));
    file->addActions({actOpen, actOpenCd, actOpenUrl, actOpenMem, actOpenAsync});
    miRecent = file->addMenu(QStringLiteral("Open Recent"));
    miRecent->setObjectName(QStringLiteral("miRecent"));
    file->addSeparator();
    file->addAction(actExit);
    QMenu* effects = menuBar()->addMenu(QStringLiteral("Effects"));
    effects->setObjectName(QStringLiteral("miEffects"));
    effects->addActions({actVideoEffects, actAudioEffects});
    QMenu* settings = menuBar()->addMenu(QStringLiteral("Settings"));
    settings->setObjectName(QStringLiteral("miSettings"));
    settings->addAction(miSubtitle);
    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("miHelp"));
    help->addAction(actHomePage);
    help->addSeparator();
    help->addAction(actAbout);
    // The view's pop-up menu.
    auto* popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("pmPlayer"));
    popup->addAction(actFullScreen);
    viewVideo->SetPopupMenu(popup);
    // Fills Open Recent from the settings, so the list survives restarts.
    RebuildRecentMenu();
}

// Only exactly one argument naming an existing regular file is used; two arguments or a directory
// give an empty name.
QString TFormPlayer::StartupFileFromArguments(const QStringList& arguments) {
    if (arguments.size() == 1 && QFileInfo(arguments.first()).isFile()) {
        return arguments.first();
    }
    return QString();
}

QString TFormPlayer::NormaliseUrl(const QString& text, bool& icy) {
    // A whole URL typed or pasted after the dialog's "http://" keeps its own scheme.
    static const QRegularExpression prefixed(QStringLiteral("^http://(?=[a-z][a-z0-9+.-]*://)"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString url = text.trimmed().remove(prefixed);
    url = ReplaceFirstNoCase(url, QStringLiteral("http://"));
    url = ReplaceFirstNoCase(url, QStringLiteral("rtsp://"));
    icy = url.startsWith(QStringLiteral("http://"));
    return url;
}

// The suffix goes to StreamUrl with its dot: "clip.mkv" gives ".mkv", and a name without a suffix
// gives an empty extension.
QString TFormPlayer::StreamUrlFor(const TMemoryStream& stream, const QString& fileName) {
    const QFileInfo info(fileName);
    const QString suffix = info.suffix();
    const QString extension = suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
    return QString::fromStdString(StreamUrl(stream, extension.toStdString()));
}

// Called first by every open.
void TFormPlayer::PrepareOpen() {
    // An asynchronous open still in progress is abandoned: its end no longer concerns the window.
    ++FOpenSerial;
    FPendingOpen.clear();
    FFeeder->Stop();
    // Saved before CloseMovie, because SaveResumePosition reads the position of the movie still
    // playing.
    SaveResumePosition();
    avpPlayer->CloseMovie();
    // The player keeps its options for every later open: the ones one source needs (icy for an HTTP
    // stream) are set again by that source's open, never left for the next source, which may refuse them.
    avpPlayer->Options().Clear();
    // Without this reset, a CD range set by OpenMedia would also bound the next movie.
    avpPlayer->StartTime = AV_NOPTS_VALUE;
    avpPlayer->EndTime = AV_NOPTS_VALUE;
    // Cleared so that a new source without its own key neither saves nor restores a position.
    FResumeKey.clear();
}

void TFormPlayer::OpenMedia(const QString& url, const QString& inputFormat, std::int64_t startTime,
                            std::int64_t endTime) {
    PrepareOpen();
    avpPlayer->InputFormat = inputFormat.toStdString();
    // A range is set only when its end lies after its start; for example, 0 to 0 plays the whole
    // input.
    if (endTime > startTime) {
        avpPlayer->StartTime = startTime;
        avpPlayer->EndTime = endTime;
    }
    try {
        // A throwing open is reported; PrepareOpen has already closed the previous movie.
        avpPlayer->OpenMovie(url.toStdString(), false, true);
    } catch (const std::exception&) {
        ReportOpenFailure(url);
        return;
    }
    // Only a plain local file, opened with no input format, enters the recent list and gets a
    // resume key; an image opened through libcdio gets neither.
    const bool local = inputFormat.isEmpty() && QFileInfo(url).isFile();
    if (local) {
        AddRecent(QFileInfo(url).absoluteFilePath());
    }
    RefreshAfterOpen(url, local ? QFileInfo(url).absoluteFilePath() : QString());
}

void TFormPlayer::OpenUrl(const QString& text) {
    PrepareOpen();
    avpPlayer->InputFormat.clear();
    bool icy = false;
    const QString url = NormaliseUrl(text, icy);
    // The option is added for HTTP sources only; PrepareOpen cleared the options before this.
    if (icy) {
        avpPlayer->Options().Add("icy=1");
    }
    try {
        avpPlayer->OpenMovie(url.toStdString(), false, true);
    } catch (const std::exception&) {
        ReportOpenFailure(url);
        return;
    }
    RefreshAfterOpen(url, QString());
}

void TFormPlayer::OpenMemory(const QString& fileName) {
    PrepareOpen();
    // The file is loaded outside the try, so only the open's exceptions become the failure
    // message.
    FMemStream->LoadFromFile(fileName.toStdString());
    avpPlayer->InputFormat.clear();
    try {
        avpPlayer->OpenMovie(StreamUrlFor(*FMemStream, fileName).toStdString(), false, true);
    } catch (const std::exception&) {
        ReportOpenFailure(fileName);
        return;
    }
    // A memory open keeps no resume key, so its position is neither restored nor saved.
    RefreshAfterOpen(fileName, QString());
}

void TFormPlayer::OpenAsync(const QString& fileName) {
    PrepareOpen();
    FMemStream->LoadFromFile(fileName.toStdString());
    // The feeder then starts from the first byte.
    FMemStream->Seek(0, TSeekOrigin::soBeginning);
    avpPlayer->InputFormat.clear();
    // The one asynchronous stream of the window starts empty, without its end mark, for every feed.
    FAsyncStream->SetEOF(true);
    FAsyncStream->SetSize(0);
    FAsyncStream->SetEOF(false);
    const QString url = StreamUrlFor(*FAsyncStream, fileName);
    // Started before the open, so data keeps arriving while the player reads.
    FFeeder->Start(*FMemStream, *FAsyncStream);
    // The feed is slow on purpose, and the player may need much of the file before the movie opens (an MP4
    // demuxer that cannot learn the stream's size reads on to its end): the open runs on the player's open
    // thread and the window stays usable meanwhile.
    const int serial = FOpenSerial;
    // The captured serial ties both callbacks to this open; a later PrepareOpen raises FOpenSerial
    // and they are then ignored.
    avpPlayer->OnStart = [this, serial](TObject*) {
        Guard([this, serial] { AsyncOpenEnded(serial, nullptr); });
    };
    avpPlayer->OnConnectionError = [this, serial](TObject*, const std::string& error) {
        Guard([this, serial, &error] { AsyncOpenEnded(serial, &error); });
    };
    // The lists and seek bar are emptied now. FPendingOpen is set afterwards, so tmrMetaTimer
    // leaves the status text alone.
    RefreshAfterOpen(fileName, QString());
    FPendingOpen = fileName;
    StatusPanel1->setText(QStringLiteral("Opening %1 (fed at %2 bytes a second)...")
                              .arg(QFileInfo(fileName).fileName())
                              .arg(QLocale().toString(TAsyncFeeder::kChunkBytes)));
    avpPlayer->OpenMovie(url.toStdString(), false, false);
}

void TFormPlayer::AsyncOpenEnded(int serial, const std::string* error) {
    // Also acts only once per open: whichever callback comes first clears FPendingOpen, so the
    // other finds it empty.
    if (serial != FOpenSerial || FPendingOpen.isEmpty()) {
        return;
    }
    const QString fileName = FPendingOpen;
    FPendingOpen.clear();
    if (error) {
        // The player's text names its internal stream: URL; the person knows the file they chose.
        FFeeder->Stop();
        // An empty source resets the caption to the bare program name and empties the lists.
        RefreshAfterOpen(QString(), QString());
        StatusPanel1->clear();
        app::TMessageSink::Error(
            this, QStringLiteral(
                      "Could not open \"%1\" as an async stream: no playable media was found in what "
                      "arrived. A file whose index is at its end (an MP4 not written for streaming) "
                      "cannot be played before it has fully arrived: open it with File > Open Video/Audio "
                      "File or Open as memory stream instead.")
                      .arg(fileName));
        return;
    }
    // The refresh reads the streams of the movie now open, and tmrMetaTimer fills the status at
    // once instead of up to 500 ms later.
    RefreshAfterOpen(fileName, QString());
    tmrMetaTimer();
}

void TFormPlayer::ReportOpenFailure(const QString& source) {
    // For example, "Connection refused." loses its full stop, giving: Could not open "x":
    // Connection refused. Check the file name...
    QString cause = QString::fromStdString(avpPlayer->LastErrorMessage()).trimmed();
    // The player's texts may name its internal stream: URLs, which mean nothing to the person.
    static const QRegularExpression internal(QStringLiteral("stream:[0-9]"));
    if (cause.isEmpty() || cause.contains(internal)) {
        cause = QStringLiteral("the player found no media it can read in it");
    }
    while (cause.endsWith(QLatin1Char('.'))) {
        cause.chop(1);
    }
    // The window names the failed source while nothing is open.
    RefreshAfterOpen(source, QString());
    app::TMessageSink::Error(
        this, QStringLiteral("Could not open \"%1\": %2. Check the file name or address (for a "
                             "server, that it is running), then open it again or choose "
                             "another.")
                  .arg(source, cause));
}

// Runs after every open attempt, successful or not, and sets each control from the player's state.
void TFormPlayer::RefreshAfterOpen(const QString& source, const QString& resumeKey) {
    FMediaSource = source;
    // The caption names what is open: a file by its name, anything else by its URL.
    const QFileInfo file(source);
    setWindowTitle(avpPlayer->Playing()
                       ? QStringLiteral("Lumivane - ") + (file.isFile() ? file.fileName() : source)
                       : QStringLiteral("Lumivane"));
    // A new serial ends any SeekBy chain begun on the movie before.
    ++FMediaSerial;
    {
        // Blocked so that clearing and filling the lists sets no stream on the player.
        const QSignalBlocker v(cbbVideo), a(cbbAudio), s(cbbSubtitle);
        cbbVideo->clear();
        cbbAudio->clear();
        cbbSubtitle->clear();
        cbbSubtitle->addItem(QString());
        FillStreamList(cbbVideo, avpPlayer->VideoStreamCount(), avpPlayer->VideoStreamIndex(),
                       "Video Stream %1", 0);
        FillStreamList(cbbAudio, avpPlayer->AudioStreamCount(), avpPlayer->AudioStreamIndex(),
                       "Audio Stream %1", 1);
        const int subtitles = avpPlayer->SubtitleStreamCount();
        if (subtitles > 0) {
            FillStreamList(cbbSubtitle, subtitles, -1, "Subtitle Stream %1", 2);
            // With subtitles present, the first real subtitle stream is shown as selected rather
            // than the empty entry.
            cbbSubtitle->setCurrentIndex(1);
        }
    }
    UpdateVideoStatus();
    avpPlayer->SeekPositionMode = spBackwardRequest;
    {
        const QSignalBlocker b(barVideo);
        // A failed open leaves the player's Duration at the movie before; nothing is open to seek in.
        barVideo->setRange(0, MediaOpen() ? std::max(0, static_cast<int>(avpPlayer->Duration())) : 0);
        barVideo->setValue(0);
    }
    {
        const QSignalBlocker b(barSoundLevel);
        // Rounded, so a product such as 69.99999 shows as 70, not 69; blocked so the player's
        // volume is not set again.
        barSoundLevel->setValue(static_cast<int>(std::nearbyint(avpPlayer->Volume() * 100)));
    }
    UpdateMuteIcon();
    FResumeKey = resumeKey;
    if (!resumeKey.isEmpty()) {
        QSettings settings;
        const double resume = settings.value(QStringLiteral("Resume/") + resumeKey, 0.0).toDouble();
        // A stored position is used only above 0 and more than kResumeMargin before the end; with
        // Duration 600, a stored 597 is ignored.
        if (resume > 0 && resume < avpPlayer->Duration() - kResumeMargin) {
            avpPlayer->SetPosition(resume);
        }
    }
    UpdatePlayCaption();
    NotifyStateChanged();
}

// kind picks the property list: 0 for video, 1 for audio, any other value for subtitles. A stream
// with a language and title reads, for example, "Audio Stream 1 (eng, Commentary)"; a missing or
// null property entry leaves the plain label.
void TFormPlayer::FillStreamList(QComboBox* box, int count, int selected, const char* format, int kind) {
    if (count < 1) {
        return;
    }
    const TAVStreamPropList& props = kind == 0   ? avpPlayer->VideoStreamProperties()
                                     : kind == 1 ? avpPlayer->AudioStreamProperties()
                                                 : avpPlayer->SubtitleStreamProperties();
    for (int i = 0; i < count; ++i) {
        QString text = QString::fromLatin1(format).arg(i);
        if (i < static_cast<int>(props.size()) && props[static_cast<std::size_t>(i)]) {
            const TStringList& metas = props[static_cast<std::size_t>(i)]->Metas();
            QStringList details;
            for (const char* key : {"language", "title"}) {
                const std::string value = metas.Values(key);
                if (!value.empty()) {
                    details << QString::fromStdString(value);
                }
            }
            if (!details.isEmpty()) {
                text += QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QLatin1Char(')');
            }
        }
        box->addItem(text);
        box->setItemData(box->count() - 1, text, Qt::ToolTipRole);
    }
    // With -1 the list keeps Qt's own choice, which is the first item added to an empty list.
    if (selected >= 0) {
        box->setCurrentIndex(selected);
    }
}

void TFormPlayer::UpdateRateStatus() {
    // For example "Rate: 2x" or "Rate: 0.5x".
    StatusPanel2->setText(QStringLiteral("Rate: %1x").arg(avpPlayer->PlaybackRate()));
}

void TFormPlayer::UpdateVideoStatus() {
    if (avpPlayer->VideoStreamCount() <= 0) {
        StatusPanel0->setText(QStringLiteral("Video:None"));
        // No picture of an earlier movie stays under "Video:None".
        viewVideo->Clear();
    } else {
        StatusPanel0->setText(
            QStringLiteral("Video:%1x%2").arg(avpPlayer->VideoWidth()).arg(avpPlayer->VideoHeight()));
    }
}

void TFormPlayer::UpdatePlayCaption() {
    const bool running = avpPlayer->Playing() && !avpPlayer->Paused();
    const QString caption = running ? QStringLiteral("Pause") : QStringLiteral("Play");
    // The timer calls this every tick; the text and icons change only when the state does.
    if (btnPlay->text() != caption) {
        btnPlay->setText(caption);
        const QIcon icon = running ? app::TIconHelper::Icon("media-playback-pause", QStyle::SP_MediaPause)
                                   : app::TIconHelper::Icon("media-playback-start", QStyle::SP_MediaPlay);
        btnPlay->setIcon(icon);
        actPlayPause->setIcon(icon);
    }
}

void TFormPlayer::UpdateMuteIcon() {
    // The muted icon shows exactly at level 0.
    actMute->setIcon(barSoundLevel->value() == 0
                         ? app::TIconHelper::Icon("audio-volume-muted", QStyle::SP_MediaVolumeMuted)
                         : app::TIconHelper::Icon("audio-volume-high", QStyle::SP_MediaVolume));
}

void TFormPlayer::btnPlayClick() {
    // Toggles on the player's Paused state; only a resume is reported to the service as such.
    if (avpPlayer->Paused()) {
        avpPlayer->Play();
        if (FMpris) {
            FMpris->PlaybackResumed();
        }
    } else {
        avpPlayer->Pause();
    }
    UpdatePlayCaption();
    NotifyStateChanged();
}

void TFormPlayer::tmrMetaTimer() {
    if (!FPendingOpen.isEmpty()) {
        return; // the status says what is being opened
    }
    {
        // Blocked so the timer's update does not seek back to the truncated second.
        const QSignalBlocker b(barVideo);
        barVideo->setValue(static_cast<int>(avpPlayer->Position()));
    }
    // When nothing is open, the duration shows as 0.
    StatusPanel1->setText(QStringLiteral("Position: %1 Duration: %2")
                              .arg(QString::fromStdString(ClockText(avpPlayer->Position(), cdMilliseconds)),
                                   QString::fromStdString(ClockText(MediaOpen() ? avpPlayer->Duration() : 0.0,
                                                                    cdMilliseconds))));
    UpdatePlayCaption();
    NotifyStateChanged();
}

void TFormPlayer::SeekBy(double seconds) {
    constexpr qint64 kRepeatMs = 1000;
    // Presses within one second on the same movie build on the last target rather than on the
    // position, which may not have moved yet. From 100, two quick presses of Right seek to 105 and
    // then 110.
    const bool repeat =
        FSeekByTime.isValid() && FSeekByTime.elapsed() < kRepeatMs && FSeekBySerial == FMediaSerial;
    const double base = repeat ? FSeekByTarget : avpPlayer->Position();
    // Clamped to the span from 0 to the duration, with a negative duration taken as 0.
    FSeekByTarget = std::clamp(base + seconds, 0.0, std::max(0.0, avpPlayer->Duration()));
    FSeekByTime.start();
    FSeekBySerial = FMediaSerial;
    avpPlayer->SetPosition(FSeekByTarget);
}

void TFormPlayer::ToggleFullScreen() {
    if (isFullScreen()) {
        showNormal();
    } else {
        showFullScreen();
    }
}

void TFormPlayer::avpPlayerPlaybackFinished() {
    setWindowTitle(QStringLiteral("Playback Finished at ") +
                   QLocale().toString(QTime::currentTime(), QLocale::LongFormat));
    // The finished movie's resume entry is removed, so its next open starts from the beginning.
    if (!FResumeKey.isEmpty()) {
        QSettings().remove(QStringLiteral("Resume/") + FResumeKey);
    }
    avpPlayer->SetPosition(0);
}

void TFormPlayer::actOpenExecute() {
    const QString file =
        app::TFileChooser::Open(this, QStringLiteral("Open"), QString::fromLatin1(kOpenFilter));
    if (!file.isEmpty()) {
        OpenMedia(file);
    }
}

void TFormPlayer::actOpenCdExecute() {
    TFormCd dialog(this);
    if (dialog.exec() == QDialog::Accepted) {
        // The dialog's device path opens through the libcdio input, bounded by the chosen tracks.
        OpenMedia(dialog.CDDrive(), QStringLiteral("libcdio"), dialog.StartTime(), dialog.EndTime());
    }
}

void TFormPlayer::actOpenUrlExecute() {
    TFormSelectURL dialog(this);
    if (dialog.exec() == QDialog::Accepted) {
        // The typed text goes in raw; OpenUrl normalises it.
        OpenUrl(dialog.URL->text());
    }
}

void TFormPlayer::actOpenMemExecute() {
    const QString file =
        app::TFileChooser::Open(this, QStringLiteral("Open"), QString::fromLatin1(kOpenFilter));
    if (!file.isEmpty()) {
        OpenMemory(file);
    }
}

void TFormPlayer::actOpenAsyncExecute() {
    const QString file =
        app::TFileChooser::Open(this, QStringLiteral("Open"), QString::fromLatin1(kOpenFilter));
    if (!file.isEmpty()) {
        OpenAsync(file);
    }
}

void TFormPlayer::actVideoEffectsExecute() {
    TFormVEffects dialog(this);
    if (dialog.exec() == QDialog::Accepted) {
        // The filters change only on Ok.
        avpPlayer->SetVideoFilters(dialog.FrameFilters->GetVideoFilters().toStdString());
    }
}

void TFormPlayer::actAudioEffectsExecute() {
    TFormAEffects dialog(this);
    if (dialog.exec() == QDialog::Accepted) {
        avpPlayer->SetAudioFilters(dialog.FrameFilters->GetAudioFilters().toStdString());
    }
}

void TFormPlayer::actAboutExecute() {
    TFormAbout dialog(this);
    dialog.exec();
}

void TFormPlayer::actSaveSnapShotExecute() {
    const QString file = app::TFileChooser::Save(
        this, QStringLiteral("Save Snapshot"), QStringLiteral("Bitmap(*.bmp)|*.bmp"), QStringLiteral("bmp"));
    if (!file.isEmpty()) {
        avpPlayer->SaveSnapShot(file.toStdString());
    }
}

void TFormPlayer::miSubtitleClick() {
    avpPlayer->SetDisableSubtitle(!avpPlayer->DisableSubtitle());
    // The check mark is set from the player afterwards, overriding the action's own toggle.
    miSubtitle->setChecked(!avpPlayer->DisableSubtitle());
}

void TFormPlayer::AddRecent(const QString& file) {
    QSettings settings;
    QStringList recent = settings.value(QStringLiteral("RecentFiles")).toStringList();
    // Moves an existing entry to the front instead of listing it twice, so adding b to a, b, c
    // gives b, a, c. The list is then cut to kRecentMax.
    recent.removeAll(file);
    recent.prepend(file);
    while (recent.size() > kRecentMax) {
        recent.removeLast();
    }
    settings.setValue(QStringLiteral("RecentFiles"), recent);
    RebuildRecentMenu();
}

void TFormPlayer::RebuildRecentMenu() {
    miRecent->clear();
    const QStringList recent = QSettings().value(QStringLiteral("RecentFiles")).toStringList();
    for (const QString& file : recent) {
        // Each item shows the file name, keeps the full path as its tool tip, and opens that path.
        QAction* item = miRecent->addAction(QFileInfo(file).fileName());
        item->setToolTip(file);
        connect(item, &QAction::triggered, this, [this, file] { Guard([this, file] { OpenMedia(file); }); });
    }
    // An empty list leaves Open Recent disabled.
    miRecent->setEnabled(!recent.isEmpty());
}

void TFormPlayer::SaveResumePosition() {
    if (FResumeKey.isEmpty() || !avpPlayer->Playing()) {
        return;
    }
    const double position = avpPlayer->Position();
    QSettings settings;
    // With Duration 600, a position of 300 is stored, while 3 or 597 removes the entry, so the
    // file then opens from the start.
    if (position > kResumeMargin && position < avpPlayer->Duration() - kResumeMargin) {
        settings.setValue(QStringLiteral("Resume/") + FResumeKey, position);
    } else {
        settings.remove(QStringLiteral("Resume/") + FResumeKey);
    }
}

void TFormPlayer::NotifyStateChanged() {
    if (FMpris) {
        FMpris->Update();
    }
}

bool TFormPlayer::MediaOpen() const {
    // Whether a movie is open is taken from the player's Playing state.
    return avpPlayer->Playing();
}

bool TFormPlayer::MediaPaused() const {
    return avpPlayer->Paused();
}

double TFormPlayer::MediaPosition() const {
    return avpPlayer->Position();
}

double TFormPlayer::MediaDuration() const {
    // An infinite stream reports a duration of 0.
    return avpPlayer->Infinite() ? 0.0 : avpPlayer->Duration();
}

QString TFormPlayer::MediaTitle() const {
    const QFileInfo info(FMediaSource);
    // An existing file is named by its file name, anything else by its source text.
    return info.exists() ? info.fileName() : FMediaSource;
}

QString TFormPlayer::MediaUrl() const {
    const QFileInfo info(FMediaSource);
    // An existing file is reported as the encoded file: URL of its absolute path.
    return info.exists() ? QString::fromUtf8(QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded())
                         : FMediaSource;
}

double TFormPlayer::MediaVolume() const {
    return avpPlayer->Volume();
}

double TFormPlayer::MediaRate() const {
    return avpPlayer->PlaybackRate();
}

double TFormPlayer::MediaMinimumRate() const {
    return TAVPlayer::MinPlaybackRate;
}

double TFormPlayer::MediaMaximumRate() const {
    return TAVPlayer::MaxPlaybackRate;
}

void TFormPlayer::MediaSetRate(double rate) {
    avpPlayer->SetPlaybackRate(rate);
    UpdateRateStatus();
}

// Play and Pause act only when the state differs, and they go through btnPlayClick, so the caption
// and the service follow.
void TFormPlayer::MediaPlay() {
    if (avpPlayer->Paused()) {
        btnPlayClick();
    }
}

void TFormPlayer::MediaPause() {
    if (!avpPlayer->Paused()) {
        btnPlayClick();
    }
}

void TFormPlayer::MediaSeekTo(double seconds) {
    avpPlayer->SetPosition(seconds);
}

void TFormPlayer::MediaSetVolume(double volume) {
    // Goes through the slider, so 0.5 becomes 50, and the slider's handler updates the player's
    // volume, the mute icon and the service.
    barSoundLevel->setValue(static_cast<int>(std::lround(volume * 100)));
}

void TFormPlayer::MediaOpenLocation(const QString& location, bool local) {
    if (local) {
        // Checked first: a failed open would close what plays now.
        if (!QFileInfo(location).isFile()) {
            throw std::runtime_error("No such file: " + location.toStdString());
        }
        OpenMedia(location);
        return;
    }
    OpenUrl(location);
    // OpenUrl reports a failure itself; the exception tells the caller the open did not succeed.
    if (!avpPlayer->Playing()) {
        throw std::runtime_error("Can not open the file");
    }
}

void TFormPlayer::MediaRaise() {
    // A minimized window is restored before it is raised and activated.
    if (isMinimized()) {
        showNormal();
    }
    show();
    raise();
    activateWindow();
}

void TFormPlayer::MediaQuit() {
    close();
}

void TFormPlayer::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!FShown) {
        FShown = true;
        // Runs only on the first show, and the open is queued with a zero timer so the window
        // appears before it.
        if (!FStartupFile.isEmpty() && QFileInfo(FStartupFile).isFile()) {
            const QString file = FStartupFile;
            QTimer::singleShot(0, this, [this, file] { Guard([this, file] { OpenMedia(file); }); });
        }
    }
}

// FClosed limits the shutdown to once, even if closeEvent comes again; the destructor repeats the
// stop and close steps.
void TFormPlayer::closeEvent(QCloseEvent* event) {
    // Closing is always allowed; the feed and the movie end now, so nothing runs behind a closed window.
    if (!FClosed) {
        FClosed = true;
        if (FMpris) {
            FMpris->Withdraw();
        }
        tmrMeta->stop();
        FFeeder->Stop();
        FAsyncStream->SetEOF(true);
        Guard([this] {
            SaveResumePosition();
            avpPlayer->CloseMovie();
        });
    }
    event->accept();
}

void TFormPlayer::dragEnterEvent(QDragEnterEvent* event) {
    // Drags with URLs or text are accepted; the drop decides whether they can be opened.
    if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) {
        event->acceptProposedAction();
    }
}

void TFormPlayer::dropEvent(QDropEvent* event) {
    const QMimeData* mime = event->mimeData();
    QString target;
    bool local = false;
    // Only the first of several URLs is opened; text counts as local when it names an existing
    // file.
    if (mime->hasUrls() && !mime->urls().isEmpty()) {
        const QUrl url = mime->urls().first();
        local = url.isLocalFile();
        target = local ? url.toLocalFile() : url.toString();
    } else if (mime->hasText()) {
        target = mime->text().trimmed();
        local = QFileInfo(target).isFile();
    }
    // What other programs drop opens only as a local file or a network URL (never, for example, a stream:
    // URL naming an object of this process).
    if (target.isEmpty() ||
        (!local && !TMprisService::SupportedUriSchemes().contains(QUrl(target).scheme().toLower()))) {
        return;
    }
    event->acceptProposedAction();
    Guard([this, target, local] {
        if (local) {
            OpenMedia(target);
        } else {
            OpenUrl(target);
        }
    });
}

} // namespace quorvex::lumivane
