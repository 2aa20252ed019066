// The player on the session bus under the media-player remote-control interfaces (desktop media keys,
// playerctl, panel applets): the root object's interface and the player interface at
// /org/mpris/MediaPlayer2, under the name org.mpris.MediaPlayer2.lumivane (with ".instance<pid>" added
// when another instance holds it). Exists only when a session bus is there; everything runs on the GUI
// thread. The owner calls Update after anything that may change the state; changes go out as
// PropertiesChanged signals.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QDBusMessage;

namespace quorvex::lumivane {

class TMprisPlayerAdaptor;
class TMprisTarget;

class TMprisService : public QObject {
public:
    // The service for target, or null when the environment names no session bus, the bus cannot be
    // reached, or no name could be had (the player then runs without it).
    static std::unique_ptr<TMprisService> Start(TMprisTarget& target);
    ~TMprisService() override;
    TMprisService(const TMprisService&) = delete;
    TMprisService& operator=(const TMprisService&) = delete;

    const QString& ServiceName() const { return FServiceName; }
    // Leaves the bus (the player's window closed); the object stays usable until it is destroyed, so this may
    // run inside one of its own calls.
    void Withdraw();
    // Compares the state with the one last announced and signals what changed.
    void Update();
    // The player was set playing (after a Stop through the bus, the state stays "Stopped" until then).
    void PlaybackResumed();

    // The interfaces' properties.
    static QStringList SupportedUriSchemes();
    static QStringList SupportedMimeTypes();
    QString PlaybackStatus() const;
    QVariantMap Metadata() const;
    double Volume() const;
    void SetVolume(double volume);
    double Rate() const;
    double MinimumRate() const;
    double MaximumRate() const;
    // A rate of 0 pauses (as the interface asks); others are brought into the player's range.
    void SetRate(double rate);
    qlonglong Position() const;
    bool CanPlay() const;
    bool CanSeek() const;

    // The interfaces' methods. message is the call, answered with an error when the command fails.
    void Raise();
    void Quit();
    void PlayPause(const QDBusMessage& message);
    void Play(const QDBusMessage& message);
    void Pause(const QDBusMessage& message);
    void Stop(const QDBusMessage& message);
    void Seek(qlonglong offset_us, const QDBusMessage& message);
    void SetPosition(const QString& trackId, qlonglong position_us, const QDBusMessage& message);
    void OpenUri(const QString& uri, const QDBusMessage& message);

private:
    TMprisService(TMprisTarget& target, const QDBusConnection& connection, const QString& connectionName);

    struct TAnnounced {
        QString status;
        QString track; // the metadata's values in one text
        double volume = -1;
        double rate = -1;
        bool canPlay = false;
        bool canSeek = false;
    };

    QString TrackId() const;
    QString TrackKey() const;
    // Runs command; an exception becomes an error reply to message.
    template <typename Command> void Answer(const QDBusMessage& message, Command command);
    void SeekTo(double seconds);

    TMprisTarget& FTarget;
    QDBusConnection FConnection;
    QString FConnectionName;
    QString FServiceName;
    TMprisPlayerAdaptor* FPlayer = nullptr; // a child
    TAnnounced FAnnounced;
    bool FWithdrawn = false;
    bool FStopped = false; // stopped through the bus: paused at the start until played again or reopened
    int FStoppedSerial = -1;
};

} // namespace quorvex::lumivane
