// Lumivane's main window: the player with its view, the stream lists, the seek bar and the transport
// buttons, the menus and the five ways to open media (file, URL, memory stream, asynchronously fed stream,
// audio CD). Everything runs on the GUI thread except the feeder of the asynchronous stream, which the
// window owns and ends before every open and before it closes.
#pragma once

#include "TMprisTarget.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QTimer;
class QToolBar;

namespace quorvex {
class TAVAsyncStream;
class TAVPlayer;
class TAVSDLView;
class TMemoryStream;
class TObject;
} // namespace quorvex

namespace quorvex::lumivane {

class TAsyncFeeder;
class TMprisService;
class TSeekSlider;

class TFormPlayer : public QMainWindow, private TMprisTarget {
public:
    // startupFile: opened when the window is first shown, if it names an existing file.
    explicit TFormPlayer(const QString& startupFile = QString(), QWidget* parent = nullptr);
    ~TFormPlayer() override;

    // The start-up file from the program's arguments (without the program name): exactly one argument that
    // names an existing file, else empty.
    static QString StartupFileFromArguments(const QStringList& arguments);
    // The URL as it is opened: the first "http://" and then the first "rtsp://", matched without regard to
    // case, in lower case. icy tells whether the result asks for internet-radio metadata (HTTP).
    static QString NormaliseUrl(const QString& text, bool& icy);
    // The stream: URL for a stream object and a file name: its extension (with the dot, as written) kept.
    static QString StreamUrlFor(const TMemoryStream& stream, const QString& fileName);

    // The open paths (each refreshes the stream lists, the status, the seek bar and the Play caption).
    void OpenMedia(const QString& url, const QString& inputFormat = QString(), std::int64_t startTime = 0,
                   std::int64_t endTime = 0);
    void OpenUrl(const QString& text);
    void OpenMemory(const QString& fileName);
    // Returns at once: the feed brings the file at network speed and the player opens it on its open
    // thread; the window refreshes when the open ends (or reports its failure, naming fileName).
    void OpenAsync(const QString& fileName);
    // The file an asynchronous open is waiting for, empty when none is pending.
    const QString& PendingOpen() const { return FPendingOpen; }

    TAVPlayer* Player() const { return avpPlayer.get(); }
    // The player's service on the session bus, null without a session bus (and after the window closed).
    TMprisService* Mpris() const { return FMpris.get(); }
    TAVSDLView* View() const { return viewVideo; }

    // Controls, by their object names.
    QToolBar* tlbNavigate = nullptr;
    QSlider* barSoundLevel = nullptr;
    QComboBox *cbbVideo = nullptr, *cbbAudio = nullptr, *cbbSubtitle = nullptr;
    TSeekSlider* barVideo = nullptr;
    QPushButton *btnGotoBegin = nullptr, *btnPlay = nullptr, *btnStep = nullptr, *btnGotoEnd = nullptr,
                *btnSnapShot = nullptr, *btnFast = nullptr, *btnSlow = nullptr, *btnNormal = nullptr;
    // Video size, position and duration (or what is being opened), playback rate.
    QLabel *StatusPanel0 = nullptr, *StatusPanel1 = nullptr, *StatusPanel2 = nullptr;
    QAction *actOpen = nullptr, *actOpenCd = nullptr, *actOpenUrl = nullptr, *actOpenMem = nullptr,
            *actOpenAsync = nullptr, *actExit = nullptr, *actVideoEffects = nullptr,
            *actAudioEffects = nullptr, *actHomePage = nullptr, *actAbout = nullptr,
            *actSaveSnapShot = nullptr, *actOpenISO = nullptr, *actOpenDvd = nullptr,
            *actOpenDvdFolder = nullptr, *actProcAmp = nullptr, *actFullScreen = nullptr,
            *miSubtitle = nullptr, *actPlayPause = nullptr, *actSeekBack = nullptr, *actSeekForward = nullptr,
            *actVolumeUp = nullptr, *actVolumeDown = nullptr, *actMute = nullptr, *actStepFrame = nullptr;
    QMenu* miRecent = nullptr;
    QTimer* tmrMeta = nullptr;

    // Handlers (also what the tests drive).
    void btnPlayClick();
    void tmrMetaTimer();
    void UpdateVideoStatus();
    // The rate Fast, Slow and Normal chose (or the session bus set), in the status bar.
    void UpdateRateStatus();
    void SeekBy(double seconds);
    void ToggleFullScreen();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateActions();
    void CreateControls();
    void CreateMenus();
    void Connect(QAction* action, void (TFormPlayer::*handler)());
    void Guard(const std::function<void()>& body);

    void actOpenExecute();
    void actOpenCdExecute();
    void actOpenUrlExecute();
    void actOpenMemExecute();
    void actOpenAsyncExecute();
    void actVideoEffectsExecute();
    void actAudioEffectsExecute();
    void actAboutExecute();
    void actSaveSnapShotExecute();
    void miSubtitleClick();
    void avpPlayerPlaybackFinished();
    // The end of the asynchronous open numbered serial (stale ones are ignored): refresh, or report error.
    void AsyncOpenEnded(int serial, const std::string* error);

    // TMprisTarget: what the session-bus service reads and asks.
    bool MediaOpen() const override;
    bool MediaPaused() const override;
    double MediaPosition() const override;
    double MediaDuration() const override;
    QString MediaTitle() const override;
    QString MediaUrl() const override;
    int MediaSerial() const override { return FMediaSerial; }
    double MediaVolume() const override;
    double MediaRate() const override;
    double MediaMinimumRate() const override;
    double MediaMaximumRate() const override;
    void MediaPlay() override;
    void MediaPause() override;
    void MediaSeekTo(double seconds) override;
    void MediaSetVolume(double volume) override;
    void MediaSetRate(double rate) override;
    void MediaOpenLocation(const QString& location, bool local) override;
    void MediaRaise() override;
    void MediaQuit() override;
    // Tells the session-bus service that the state may have changed.
    void NotifyStateChanged();

    // Ends the feeder and the current movie (remembering where it was) before a new open.
    void PrepareOpen();
    // After an open: stream lists, status, seek maximum, volume bar and Play caption. source: the file or URL
    // the user chose; resumeKey: the local file whose position is kept, else empty.
    void RefreshAfterOpen(const QString& source, const QString& resumeKey);
    void FillStreamList(QComboBox* box, int count, int selected, const char* format, int kind);
    // After a failed open of source (the file or URL the person chose): a message naming it, the cause the
    // player logged and what to do; the window shows that nothing is open.
    void ReportOpenFailure(const QString& source);
    // The Play button's caption and icon (and the play/pause action's icon) after the player's state.
    void UpdatePlayCaption();
    // The mute action shows a muted speaker while the volume is 0.
    void UpdateMuteIcon();
    void AddRecent(const QString& file);
    void RebuildRecentMenu();
    void SaveResumePosition();

    std::unique_ptr<TAVPlayer> avpPlayer;
    TAVSDLView* viewVideo = nullptr; // a child widget
    std::unique_ptr<TMemoryStream> FMemStream;
    std::unique_ptr<TAVAsyncStream> FAsyncStream;
    std::unique_ptr<TAsyncFeeder> FFeeder; // declared after the streams: ended before they are freed
    QString FStartupFile;
    QString FResumeKey;                    // the local file now open, empty for other sources
    QString FMediaSource;                  // the file or URL last opened
    int FMediaSerial = 0;                  // counts the opens
    int FOpenSerial = 0;                   // counts the opens asked for; an asynchronous open keeps its own
    QString FPendingOpen;                  // the file of the asynchronous open in progress
    std::unique_ptr<TMprisService> FMpris; // calls back into this window: ended first
    bool FShown = false;
    bool FClosed = false;
    int FVolumeBeforeMute = 100;
    // The target of the last SeekBy, when and for which open it was asked: the position reaches a target only
    // once its first frames are decoded, so presses in quick succession add up from the last target.
    double FSeekByTarget = 0;
    QElapsedTimer FSeekByTime; // invalid before the first SeekBy
    int FSeekBySerial = -1;
};

} // namespace quorvex::lumivane
