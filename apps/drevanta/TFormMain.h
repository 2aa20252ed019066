// Drevanta's window: publishes the desktop, capture devices or a media file as a live RTSP stream. A
// conversion writes into the "live" output format, whose packets reach GlobalLiveMuxer; the window's live
// server takes them from there. GUI thread only, except the three frame hand-over handlers (see the .cpp).
#pragma once

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>

struct AVPacket;

namespace quorvex {
class TAVConverter;
class TAVLiveServer;
class TLiveMuxer;
class TStringList;
namespace app {
class TConversionWatch;
}
} // namespace quorvex

namespace quorvex::drevanta {

enum class TInputKind { ikNone = -1, ikDesktop = 0, ikDevices = 1, ikFile = 2 };

// What the window shows: the inputs can be edited only while stopped; live shows the stream's URL.
enum class TStreamState { ssStopped, ssLive };

class TFormMain : public QWidget {
public:
    // Settings keys of the server's ports and their values when absent (ports below 1024 need root).
    static constexpr const char* PortSetting = "Port";
    static constexpr const char* TunnelPortSetting = "TunnelPort";
    static constexpr int DefaultPort = 8554;
    static constexpr int DefaultTunnelPort = 8080;

    explicit TFormMain(QWidget* parent = nullptr);
    // While streaming: stops the conversion, unbinds the muxer's OnFrame and stops the server first.
    ~TFormMain() override;

    // The x11grab input of a display name ("$DISPLAY+0,0"); empty when display is empty.
    static std::string DesktopInput(const std::string& display);

    QGroupBox* rgInput = nullptr;
    QRadioButton* rbDesktop = nullptr;
    QRadioButton* rbDevices = nullptr;
    QRadioButton* rbFile = nullptr;
    QLineEdit* edtFile = nullptr;
    QPushButton* btnFile = nullptr;
    QComboBox* cbbAudio = nullptr;
    QComboBox* cbbVideo = nullptr;
    QLabel* lblDevices = nullptr;
    QLineEdit* edtUser = nullptr;
    QLineEdit* edtPassword = nullptr;
    QLabel* lblSrv = nullptr;
    QPushButton* btnCopyUrl = nullptr;
    // "Clients: N", refreshed by tmrClients while the window exists.
    QLabel* lblClients = nullptr;
    // Why streaming stopped by itself (the input ended); empty otherwise.
    QLabel* lblState = nullptr;
    QTimer* tmrClients = nullptr;
    QPushButton* btnStart = nullptr;

    TAVConverter* Converter() const { return cnvAV.get(); }
    TAVLiveServer* Server() const { return srvMedia.get(); }
    TInputKind Input() const;
    // The stream's URL while streaming (without credentials), else empty.
    const QString& StreamUrl() const { return FUrl; }
    // A conversion has been started and its end not yet handled.
    bool Converting() const;

private:
    void FormCreate();
    void btnFileClick();
    void btnStartClick();
    void StartStreaming();
    void StopStreaming();
    // The server goes first, then the muxer lets a waiting producer go and the conversion is told to stop.
    void StopServerAndConversion();
    // Enables the inputs and sets Start/Stop, the URL and Copy URL for state.
    void ShowState(TStreamState state);
    // Builds the converter's input for the chosen source; false when a message was shown instead.
    bool PrepareInput(TInputKind kind);
    void cnvAVComplete();
    void tmrClientsTimer();
    void OnNotifyFrame(TLiveMuxer* Sender, bool video, AVPacket* AFrame);

    // The capture device lists and the input formats their names belong to.
    std::string FVideoFormat;
    std::string FAudioFormat;
    QString FUrl;
    std::string FFailure; // reported by the running conversion
    QString FSource;      // what is being published, as the messages name it

    std::unique_ptr<TAVLiveServer> srvMedia;
    std::unique_ptr<TAVConverter> cnvAV;
    app::TConversionWatch* FWatch = nullptr;
    QButtonGroup* FInputs = nullptr;
};

} // namespace quorvex::drevanta
