/*
 * Publishes one input (the X desktop, capture devices or a media file) as a live stream. The
 * converter encodes the input in the "live" output format into the shared GlobalLiveMuxer. The
 * muxer's frame callback pokes the server, and the server's own threads pull packets from the
 * muxer for its clients. Start prepares the input, starts the server and then the converter. A run
 * ends either through Stop or by itself, and TConversionWatch then calls cnvAVComplete, which
 * reactivates the muxer and resets the controls. The muxer is process-wide, so every teardown here
 * leaves it cleared or reactivated for the next run.
 */
#include "TFormMain.h"

#include "common/TConversionWatch.h"
#include "common/TExceptionGuard.h"
#include "common/TFileChooser.h"
#include "common/TMessageSink.h"

#include "convert/TAVConverter.h"
#include "io/DeviceList.h"
#include "live/TAVLiveServer.h"
#include "live/TLiveMuxer.h"
#include "platform/Exception.h"
#include "platform/TStringList.h"
#include "probe/TAVProbe.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSettings>
#include <QVBoxLayout>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace quorvex::drevanta {

namespace {
// Returns the widget it was given, so creating, naming and placing a widget fit in one expression.
template <typename T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// An empty list leaves the box with no current item (index -1), which PrepareInput reads as "no
// device of this kind chosen".
void Fill(QComboBox* box, const TStringList& items) {
    box->clear();
    for (int i = 0; i < items.Count(); ++i) {
        box->addItem(QString::fromStdString(items[i]));
    }
    box->setCurrentIndex(items.Count() > 0 ? 0 : -1);
}

// Why the live server cannot listen on port, found by trying to listen there as the server does (on the
// address QV_RTSP_ADDRESS names, all interfaces by default); empty when the port itself is free.
QString PortProblem(int port) {
    // A port of zero or below is not checked and yields no explanation.
    if (port <= 0) {
        return {};
    }
    // An unset or empty variable means all IPv4 interfaces, and any colon in the address selects
    // IPv6.
    const char* env = std::getenv("QV_RTSP_ADDRESS");
    const std::string address = env && *env ? env : "0.0.0.0";
    const bool v6 = address.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Without a socket no cause can be named, so the caller keeps the library's own exception.
    if (fd < 0) {
        return {};
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    int result = -1;
    if (v6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(port));
        if (::inet_pton(AF_INET6, address.c_str(), &a.sin6_addr) == 1) {
            result = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
        }
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) == 1) {
            result = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
        }
    }
    // errno is read before close, which could change it.
    const int error = result == 0 ? 0 : errno;
    ::close(fd);
    // The hint names the settings key and the file the default QSettings uses, so the user knows
    // where to change the port.
    const QString where = QStringLiteral("set %1 in %2")
                              .arg(QString::fromLatin1(TFormMain::PortSetting), QSettings().fileName());
    // Only these two errors are explained; any other result gives an empty text, and the library's
    // exception is rethrown unchanged.
    if (error == EADDRINUSE) {
        return QStringLiteral("Port %1 is in use by another program: choose another port (%2) or end that "
                              "program, then press Start again.")
            .arg(port)
            .arg(where);
    }
    if (error == EACCES) {
        return QStringLiteral("Port %1 may only be opened by the administrator: choose a port from 1024 up "
                              "(%2), then press Start again.")
            .arg(port)
            .arg(where);
    }
    return {};
}
} // namespace

// The server and the converter are created with no owner object, and their lifetime is governed by
// the unique_ptrs and by the destructor's explicit order.
TFormMain::TFormMain(QWidget* parent)
    : QWidget(parent), srvMedia(std::make_unique<TAVLiveServer>(nullptr)),
      cnvAV(std::make_unique<TAVConverter>(nullptr)) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Drevanta"));

    rgInput = Named(new QGroupBox(QStringLiteral("Input Device"), this), "rgInput");
    rbDesktop = Named(new QRadioButton(QStringLiteral("Desktop Screen"), rgInput), "rbDesktop");
    rbDevices = Named(new QRadioButton(QStringLiteral("Capture Devices"), rgInput), "rbDevices");
    rbFile = Named(new QRadioButton(QStringLiteral("File"), rgInput), "rbFile");
    // The button ids are the TInputKind values, so Input can map the checked radio straight back
    // to its kind.
    FInputs = new QButtonGroup(this);
    FInputs->addButton(rbDesktop, static_cast<int>(TInputKind::ikDesktop));
    FInputs->addButton(rbDevices, static_cast<int>(TInputKind::ikDevices));
    FInputs->addButton(rbFile, static_cast<int>(TInputKind::ikFile));
    auto* radios = new QVBoxLayout(rgInput);
    radios->addWidget(rbDesktop);
    radios->addWidget(rbDevices);
    radios->addWidget(rbFile);

    edtFile = Named(new QLineEdit(this), "edtFile");
    btnFile = Named(new QPushButton(QStringLiteral("..."), this), "btnFile");
    cbbAudio = Named(new QComboBox(this), "cbbAudio");
    cbbVideo = Named(new QComboBox(this), "cbbVideo");
    lblDevices = Named(new QLabel(this), "lblDevices");
    lblDevices->setWordWrap(true);
    edtUser = Named(new QLineEdit(this), "edtUser");
    edtPassword = Named(new QLineEdit(this), "edtPassword");
    edtPassword->setEchoMode(QLineEdit::Password);
    lblSrv = Named(new QLabel(QStringLiteral("Server Url:"), this), "lblSrv");
    lblSrv->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnCopyUrl = Named(new QPushButton(QStringLiteral("Copy URL"), this), "btnCopyUrl");
    btnCopyUrl->setEnabled(false);
    btnStart = Named(new QPushButton(QStringLiteral("Start"), this), "btnStart");
    lblClients = Named(new QLabel(this), "lblClients");
    lblState = Named(new QLabel(this), "lblState");
    lblState->setWordWrap(true);
    lblState->setVisible(false);
    // Polls the client count every 500 ms.
    tmrClients = Named(new QTimer(this), "tmrClients");
    tmrClients->setInterval(500);

    auto* grid = new QGridLayout;
    grid->addWidget(Named(new QLabel(QStringLiteral("File"), this), "lbl3"), 0, 0);
    grid->addWidget(edtFile, 0, 1);
    grid->addWidget(btnFile, 0, 2);
    grid->addWidget(Named(new QLabel(QStringLiteral("Audio Device"), this), "lbl1"), 1, 0);
    grid->addWidget(cbbAudio, 1, 1, 1, 2);
    grid->addWidget(Named(new QLabel(QStringLiteral("Video Device"), this), "lbl2"), 2, 0);
    grid->addWidget(cbbVideo, 2, 1, 1, 2);
    grid->addWidget(lblDevices, 3, 0, 1, 3);
    grid->addWidget(Named(new QLabel(QStringLiteral("User"), this), "lblUser"), 4, 0);
    grid->addWidget(edtUser, 4, 1, 1, 2);
    grid->addWidget(Named(new QLabel(QStringLiteral("Password"), this), "lblPassword"), 5, 0);
    grid->addWidget(edtPassword, 5, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(lblSrv, 1);
    urlRow->addWidget(btnCopyUrl);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rgInput);
    layout->addLayout(grid);
    layout->addLayout(urlRow);
    layout->addWidget(lblClients);
    layout->addWidget(lblState);
    layout->addWidget(btnStart);
    layout->addStretch(1);
    resize(321, 346);

    // The server: no users unless the fields name one; ports from the settings.
    const QSettings settings;
    // Missing settings fall back to DefaultPort and DefaultTunnelPort. A stored value that is not
    // a number becomes 0 through toInt, and PortProblem then names no cause.
    srvMedia->SetPort(settings.value(QString::fromLatin1(PortSetting), DefaultPort).toInt());
    srvMedia->SetTunnelPort(
        settings.value(QString::fromLatin1(TunnelPortSetting), DefaultTunnelPort).toInt());
    // Run on the server's threads: they only forward to the muxer, which has its own lock.
    srvMedia->OnGetFrame = [](TObject*, bool video, AVPacket** pkt, std::uint8_t** frameBuffer,
                              std::uint32_t* frameSize, std::int64_t* pts, std::int32_t* duration) {
        GlobalLiveMuxer->GetFrame(video, pkt, frameBuffer, frameSize, pts, duration);
    };
    srvMedia->OnReleaseFrame = [](TObject*, bool video, AVPacket* pkt) {
        GlobalLiveMuxer->ReleasePkt(video, pkt);
    };

    cnvAV->SetVideoBufferEventInterval(1);
    cnvAV->OnError = [this](TObject*, const std::string& errorMsg, const std::string& lastLog,
                            bool& handled) {
        // Only records the cause, on whatever thread reports it; cnvAVComplete shows it later on
        // the GUI thread. The error text wins over the last log line, with a fixed fallback.
        FFailure = !errorMsg.empty() ? errorMsg : !lastLog.empty() ? lastLog : "Conversion failed";
        handled = true;
    };
    FWatch = new app::TConversionWatch(*cnvAV, this);
    // Every end of a run reaches cnvAVComplete through the watch, whether Stop was pressed or the
    // input ran out.
    FWatch->Ended = [this] { cnvAVComplete(); };

    // Wraps a member handler so any exception it throws is shown as a message over this window
    // instead of leaving the Qt slot.
    const auto guarded = [this](void (TFormMain::*handler)()) {
        return [this, handler] { app::TExceptionGuard::Run(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(btnFile, &QPushButton::clicked, this, guarded(&TFormMain::btnFileClick));
    connect(btnStart, &QPushButton::clicked, this, guarded(&TFormMain::btnStartClick));
    connect(btnCopyUrl, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(FUrl); });
    connect(tmrClients, &QTimer::timeout, this, [this] { tmrClientsTimer(); });
    // Called once now so the label shows a count before the first tick.
    tmrClientsTimer();
    tmrClients->start();

    // Runs last, once the server exists, because it installs the muxer callback that calls
    // srvMedia.
    FormCreate();
}

TFormMain::~TFormMain() {
    // Timer and watch stop first, so no client poll or cnvAVComplete runs on a window being torn
    // down.
    tmrClients->stop();
    FWatch->Disarm();
    // OnError captures this, so it is cleared before the converter can report anything during
    // shutdown.
    cnvAV->OnError = nullptr;
    // A producer waiting for room lets go, then the conversion is told to stop.
    GlobalLiveMuxer->SetActive(false);
    cnvAV->Stop();
    // No more packets reach this window's server; then the server ends, with no frame in progress.
    GlobalLiveMuxer->SetOnFrame(nullptr);
    srvMedia->SetActive(false);
    cnvAV.reset(); // waits for the worker
    // The shared muxer is emptied and reactivated after the worker has ended, so it is left ready
    // for the next user.
    GlobalLiveMuxer->Clear();
    GlobalLiveMuxer->SetActive(true);
    srvMedia.reset();
}

void TFormMain::FormCreate() {
    TStringList items;
    // GetCaptureDevices fills items and returns the input format that PrepareInput later pairs
    // with a device of that kind.
    FVideoFormat = GetCaptureDevices(items, true);
    Fill(cbbVideo, items);
    FAudioFormat = GetCaptureDevices(items, false);
    Fill(cbbAudio, items);
    // Only a missing kind is reported; with both lists filled the label stays empty and is hidden.
    if (cbbVideo->count() == 0 && cbbAudio->count() == 0) {
        lblDevices->setText(QStringLiteral("No capture devices found"));
    } else if (cbbVideo->count() == 0) {
        lblDevices->setText(QStringLiteral("No video capture devices found"));
    } else if (cbbAudio->count() == 0) {
        lblDevices->setText(QStringLiteral("No audio capture devices found"));
    }
    lblDevices->setVisible(!lblDevices->text().isEmpty());
    // From here each packet the muxer takes calls OnNotifyFrame; the destructor removes this
    // callback before the server goes.
    GlobalLiveMuxer->SetOnFrame(
        [this](TLiveMuxer* Sender, bool video, AVPacket* AFrame) { OnNotifyFrame(Sender, video, AFrame); });
}

// The converter's thread, with the muxer's lock held.
void TFormMain::OnNotifyFrame(TLiveMuxer*, bool video, AVPacket*) {
    // Only signals the server. Packets reach clients through OnGetFrame on the server's own
    // threads.
    srvMedia->OnFrame(video);
}

TInputKind TFormMain::Input() const {
    return static_cast<TInputKind>(FInputs->checkedId());
}

bool TFormMain::Converting() const {
    // Armed covers the gap after the worker has ended but before the watch's next tick has run
    // cnvAVComplete, so Start stays blocked until that cleanup has run.
    return cnvAV->Busy() || FWatch->Armed();
}

std::string TFormMain::DesktopInput(const std::string& display) {
    // x11grab takes the display with an offset: ":0" becomes ":0+0,0", the top-left corner. With
    // no display the result is empty.
    return display.empty() ? std::string() : display + "+0,0";
}

void TFormMain::btnFileClick() {
    // An empty filter converts to an empty Qt filter, so the dialog lists every file.
    const QString name = app::TFileChooser::Open(this, QString(), QString());
    if (!name.isEmpty()) {
        edtFile->setText(name);
    }
}

void TFormMain::btnStartClick() {
    // The server's state decides what the button does, matching the Start/Stop text set by
    // ShowState.
    if (!srvMedia->Active()) {
        StartStreaming();
    } else {
        StopStreaming();
    }
}

bool TFormMain::PrepareInput(TInputKind kind) {
    // References into the converter's settings, so each case edits them in place.
    TAVConvertOptions& options = cnvAV->ConvertOptions();
    TStringList& files = cnvAV->InputFiles();
    TStringList& formats = options.InputFormats();
    switch (kind) {
    // Reached from StartStreaming when no radio is chosen; only a message is shown and nothing is
    // changed.
    case TInputKind::ikNone:
        app::TMessageSink::Error(this,
                                 QStringLiteral("Nothing to publish yet: choose Desktop Screen, Capture "
                                                "Devices or File under Input Device, then press Start."));
        return false;
    case TInputKind::ikDesktop: {
        const char* display = std::getenv("DISPLAY");
        const std::string input = DesktopInput(display ? display : "");
        // An unset DISPLAY throws, and the slot's guard shows the text as an error.
        if (input.empty()) {
            throw Exception("No X display to capture: DISPLAY is not set");
        }
        files.SetText(input);
        formats.SetText("x11grab");
        FSource = QStringLiteral("the desktop of display %1").arg(QString::fromLocal8Bit(display));
        // A 640x480 region from the top-left corner, outlined on screen.
        options.InputOptions().Add("show_region=1");
        options.InputOptions().Add("video_size=640x480");
        srvMedia->SetAudioStream(false);
        srvMedia->SetVideoStream(true);
        return true;
    }
    case TInputKind::ikDevices: {
        const bool audio = cbbAudio->currentIndex() >= 0;
        const bool video = cbbVideo->currentIndex() >= 0;
        if (!audio && !video) {
            app::TMessageSink::Error(this,
                                     QStringLiteral("No capture device is chosen: choose a video or an audio "
                                                    "device in the lists (empty lists mean none was found "
                                                    "on this machine), then press Start."));
            return false;
        }
        // One input per device, each with its own input format.
        files.Clear();
        formats.Clear();
        if (video) {
            files.Add(cbbVideo->currentText().toStdString());
            formats.Add(FVideoFormat);
        }
        if (audio) {
            files.Add(cbbAudio->currentText().toStdString());
            formats.Add(FAudioFormat);
        }
        srvMedia->SetAudioStream(audio);
        srvMedia->SetVideoStream(video);
        QStringList devices;
        // The devices are named in the same video-then-audio order, e.g. the capture device "cam"
        // with "mic".
        for (QComboBox* box : {cbbVideo, cbbAudio}) {
            if (box->currentIndex() >= 0) {
                devices << QStringLiteral("\"%1\"").arg(box->currentText());
            }
        }
        FSource = QStringLiteral("the capture device ") + devices.join(QStringLiteral(" with "));
        return true;
    }
    case TInputKind::ikFile: {
        const QString fileName = edtFile->text();
        if (fileName.isEmpty()) {
            app::TMessageSink::Error(
                this, QStringLiteral("No file is chosen: choose the media file to publish with "
                                     "\"...\", then press Start."));
            return false;
        }
        if (!QFileInfo(fileName).isFile()) {
            app::TMessageSink::Error(
                this, QStringLiteral("Could not publish \"%1\": there is no such file. Choose an "
                                     "existing media file, then press Start.")
                          .arg(fileName));
            return false;
        }
        // What the file holds decides what the stream announces.
        TAVProbe probe(false);
        probe.SetFileName(fileName.toStdString());
        probe.SetActive(true);
        if (!probe.Active() || (!probe.HasVideo() && !probe.HasAudio())) {
            throw Exception(
                QStringLiteral("Could not publish \"%1\": it holds no video or audio that can be read. "
                               "Choose a media file, then press Start.")
                    .arg(fileName)
                    .toStdString());
        }
        srvMedia->SetVideoStream(probe.HasVideo());
        srvMedia->SetAudioStream(probe.HasAudio());
        // StartStreaming cleared InputFormats, and no format is added for a file.
        files.SetText(fileName.toStdString());
        FSource = QStringLiteral("\"%1\"").arg(fileName);
        return true;
    }
    }
    // Reached only for a value outside the enum, such as the id of an unchecked group.
    return false;
}

void TFormMain::StartStreaming() {
    // A second Start while a run, or its cleanup, is still pending is ignored.
    if (Converting()) {
        return;
    }
    TAVConvertOptions& options = cnvAV->ConvertOptions();
    const TInputKind kind = Input();
    // With no input only the message is shown, and the previous options are left untouched.
    if (kind == TInputKind::ikNone) {
        PrepareInput(kind);
        return;
    }
    // Cleared on every start because PrepareInput adds to InputOptions, and options from earlier
    // runs would otherwise pile up.
    options.InputFormats().Clear();
    options.InputOptions().Clear();
    if (!PrepareInput(kind)) {
        return;
    }
    // Audio is fixed at 16-bit stereo, 44100 Hz.
    options.AudioOptions().SetAudioSampleFmt(sfS16);
    options.AudioOptions().SetAudioChannels(2);
    options.AudioOptions().SetAudioSampleRate(44100);
    // H.264 that players can join at any time: 4:2:0, no B-frames, a key frame every second or so.
    options.VideoOptions().SetPixFormat("yuv420p");
    options.SetAdvancedOption("preset", "veryfast");
    options.SetAdvancedOption("tune", "zerolatency");
    options.SetAdvancedOption("bf", "0");
    options.SetAdvancedOption("g", "25");
    options.SetOutputFormat("live");
    // The live format writes no file; the name only fills the output slot.
    cnvAV->OutputFiles().SetText("record.mp4");

    srvMedia->SetStreamName("live");
    // Access rules are rebuilt on each start: a blank user field leaves the list empty. The user
    // name is trimmed, but the password is taken as typed.
    srvMedia->AccessControls()->Clear();
    const std::string user = edtUser->text().trimmed().toStdString();
    if (!user.empty()) {
        srvMedia->AccessControls()->AddUser(user, edtPassword->text().toStdString());
    }
    // The muxer starts empty and accepting packets before the converter feeds it.
    GlobalLiveMuxer->Clear();
    GlobalLiveMuxer->SetActive(true);
    // Leftovers from a previous run are cleared, so cnvAVComplete reports only this run.
    FFailure.clear();
    lblState->clear();
    lblState->setVisible(false);
    try {
        try {
            // The server starts before the conversion, so a port failure ends Start before any
            // encoding begins.
            srvMedia->SetActive(true);
        } catch (const Exception&) {
            // The library only says it failed; a port taken or reserved is the common cause, named here.
            const QString problem = PortProblem(srvMedia->Port());
            if (!problem.isEmpty()) {
                // A named cause replaces the library's exception; without one, the original is
                // rethrown.
                throw Exception(problem.toStdString());
            }
            throw;
        }
        cnvAV->Convert();
    } catch (...) {
        // Nothing stays half started: the server goes, the muxer takes packets again, Start is offered.
        GlobalLiveMuxer->SetActive(false);
        cnvAV->Stop();
        srvMedia->SetActive(false);
        GlobalLiveMuxer->Clear();
        GlobalLiveMuxer->SetActive(true);
        ShowState(TStreamState::ssStopped);
        // Rethrown so the slot's guard shows the message.
        throw;
    }
    // Armed only after Convert has returned.
    FWatch->Arm();
    // The URL is read only after the server has started.
    FUrl = QString::fromStdString(srvMedia->Url());
    ShowState(TStreamState::ssLive);
}

void TFormMain::ShowState(TStreamState state) {
    const bool stopped = state == TStreamState::ssStopped;
    if (stopped) {
        // The URL is cleared, so a stopped window shows just "Server Url:".
        FUrl.clear();
    }
    // The input controls can be edited only while stopped.
    for (QWidget* input : std::initializer_list<QWidget*>{rgInput, edtFile, btnFile, cbbAudio, cbbVideo,
                                                          edtUser, edtPassword}) {
        input->setEnabled(stopped);
    }
    btnStart->setText(stopped ? QStringLiteral("Start") : QStringLiteral("Stop"));
    lblSrv->setText(QStringLiteral("Server Url:") + FUrl);
    btnCopyUrl->setEnabled(!stopped);
}

void TFormMain::StopServerAndConversion() {
    // The server stops first, so no client asks the muxer for more.
    srvMedia->SetActive(false);
    // From here the muxer drops what the conversion still delivers, and a waiting producer goes on.
    GlobalLiveMuxer->SetActive(false);
    GlobalLiveMuxer->Clear();
    cnvAV->Stop();
}

void TFormMain::StopStreaming() {
    // Start stays disabled until cnvAVComplete enables it again, so no new run begins while the
    // old worker is finishing.
    btnStart->setEnabled(false);
    StopServerAndConversion();
    ShowState(TStreamState::ssStopped);
    // When the worker is no longer busy and the watch is not armed, nothing else will call
    // cnvAVComplete, so it is called here to enable Start again.
    if (!Converting()) {
        cnvAVComplete();
    }
}

void TFormMain::tmrClientsTimer() {
    // -1: a streaming library that cannot count its clients.
    const int count = srvMedia->ClientCount();
    lblClients->setText(count < 0 ? QStringLiteral("Clients: unknown")
                                  : QStringLiteral("Clients: %1").arg(count));
}

void TFormMain::cnvAVComplete() {
    std::string failure;
    // swap takes the failure and leaves FFailure empty, so one failure is reported at most once.
    failure.swap(FFailure);
    // Ended after Stop was asked for (a failure then is the stop itself): Stop has done the rest.
    if (!srvMedia->Active()) {
        // StopServerAndConversion left the muxer inactive; it accepts packets again only now that
        // the worker has ended.
        GlobalLiveMuxer->SetActive(true);
        btnStart->setEnabled(true);
        return;
    }
    // The conversion ended by itself while the server was up: the input ended, or it failed (a source
    // that cannot be opened fails only once the conversion runs). Clients get nothing more, so the server
    // goes as Stop does it, and nothing stays half started when the window says why.
    StopServerAndConversion();
    // The muxer is reactivated and the controls are reset before any dialog, so the window is
    // already consistent while the modal message waits.
    GlobalLiveMuxer->SetActive(true);
    ShowState(TStreamState::ssStopped);
    btnStart->setEnabled(true);
    if (!failure.empty()) {
        QString cause = QString::fromStdString(failure).trimmed();
        // Trailing dots are chopped so the cause fits inside the sentence: "Device busy." becomes
        // " (Device busy)".
        while (cause.endsWith(QLatin1Char('.'))) {
            cause.chop(1);
        }
        // The converter's own words, when it gave more than that it failed.
        const QString detail = cause.isEmpty() || cause == QStringLiteral("Conversion failed")
                                   ? QString()
                                   : QStringLiteral(" (%1)").arg(cause);
        app::TMessageSink::Error(
            this, QStringLiteral("Publishing stopped: %1 could not be read%2. Check that it is "
                                 "available, then press Start again.")
                      .arg(FSource, detail));
        return;
    }
    // With no failure the input simply ran out. This is shown in the window rather than as a
    // dialog, and the next Start hides it.
    lblState->setText(QStringLiteral("The input ended, so streaming stopped: no client can connect now. "
                                     "Press Start to publish it again."));
    lblState->setVisible(true);
}

} // namespace quorvex::drevanta
