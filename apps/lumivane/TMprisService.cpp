/*
 * Publishes the player on the session bus as an MPRIS media player and carries out its requests on
 * a TMprisTarget. Start connects, registers the object with both adaptors and claims a bus name;
 * the adaptors then forward every property read and call here. Calls run through Answer, which
 * turns exceptions into error replies and then calls Update. Update compares the current state
 * with what was last announced and sends one PropertiesChanged signal listing only what differs.
 * Stop is tracked locally as FStopped plus the stopped media's serial, because stopping is carried
 * out as a pause and a seek to the start.
 */
#include "TMprisService.h"

#include "TMprisPlayerAdaptor.h"
#include "TMprisRootAdaptor.h"
#include "TMprisTarget.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>

namespace quorvex::lumivane {

namespace {
const char* const kObjectPath = "/org/mpris/MediaPlayer2";
const char* const kBaseName = "org.mpris.MediaPlayer2.lumivane";
const char* const kPlayerInterface = "org.mpris.MediaPlayer2.Player";
const char* const kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// Rounds to the nearest microsecond: 1.5 s gives 1500000 and 0.0000004 s gives 0.
qlonglong Microseconds(double seconds) {
    return static_cast<qlonglong>(std::llround(seconds * 1e6));
}
} // namespace

std::unique_ptr<TMprisService> TMprisService::Start(TMprisTarget& target) {
    // Only a bus the environment names: without one, the bus library would try to launch a daemon. The
    // address is passed as it is now (the bus library keeps the first session address it saw).
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        return nullptr;
    }
    // A per-process counter gives each connection its own name, so a later Start does not get back
    // an earlier connection of the same name.
    static std::atomic<int> connections{0};
    const QString connectionName = QStringLiteral("lumivane-mpris-%1").arg(++connections);
    QDBusConnection connection = QDBusConnection::connectToBus(address, connectionName);
    // A connection by address must introduce itself to the bus before it may own names.
    if (!connection.isConnected() || connection.interface() == nullptr) {
        QDBusConnection::disconnectFromBus(connectionName);
        return nullptr;
    }
    // From here on, returning nullptr destroys the service, whose destructor withdraws what was
    // registered and disconnects.
    std::unique_ptr<TMprisService> service(new TMprisService(target, connection, connectionName));
    if (!service->FConnection.registerObject(QString::fromLatin1(kObjectPath), service.get(),
                                             QDBusConnection::ExportAdaptors)) {
        return nullptr;
    }
    const QString base = QString::fromLatin1(kBaseName);
    // Tries the shared name first, then one suffixed with this process id, so a second running
    // copy still gets a name; the first name that registers wins.
    for (const QString& name :
         {base, base + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid())}) {
        if (service->FConnection.registerService(name)) {
            service->FServiceName = name;
            break;
        }
    }
    if (service->FServiceName.isEmpty()) {
        return nullptr;
    }
    // Records the starting state in FAnnounced, so later Updates announce only changes.
    service->Update();
    return service;
}

TMprisService::TMprisService(TMprisTarget& target, const QDBusConnection& connection,
                             const QString& connectionName)
    : FTarget(target), FConnection(connection), FConnectionName(connectionName) {
    // Both adaptors take the service as their Qt parent, which owns them and lets ExportAdaptors
    // publish them. The player adaptor is kept so that Seeked can be emitted.
    new TMprisRootAdaptor(this);
    FPlayer = new TMprisPlayerAdaptor(this);
}

TMprisService::~TMprisService() {
    Withdraw();
    QDBusConnection::disconnectFromBus(FConnectionName);
}

// Runs at most once; afterwards Update does nothing, so no signal goes out for a withdrawn object.
void TMprisService::Withdraw() {
    if (FWithdrawn) {
        return;
    }
    FWithdrawn = true;
    if (!FServiceName.isEmpty()) {
        FConnection.unregisterService(FServiceName);
    }
    FConnection.unregisterObject(QString::fromLatin1(kObjectPath));
}

QStringList TMprisService::SupportedUriSchemes() {
    return {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("rtsp"),
            QStringLiteral("rtmp")};
}

QStringList TMprisService::SupportedMimeTypes() {
    // As the .desktop file lists them.
    return {QStringLiteral("video/mp4"),        QStringLiteral("video/x-matroska"),
            QStringLiteral("video/webm"),       QStringLiteral("video/x-msvideo"),
            QStringLiteral("video/mpeg"),       QStringLiteral("video/x-flv"),
            QStringLiteral("video/x-ms-wmv"),   QStringLiteral("video/quicktime"),
            QStringLiteral("video/ogg"),        QStringLiteral("audio/mpeg"),
            QStringLiteral("audio/x-wav"),      QStringLiteral("audio/wav"),
            QStringLiteral("audio/ogg"),        QStringLiteral("audio/flac"),
            QStringLiteral("audio/mp4"),        QStringLiteral("audio/x-vorbis+ogg"),
            QStringLiteral("application/x-cue")};
}

QString TMprisService::PlaybackStatus() const {
    if (!FTarget.MediaOpen() || FStopped) {
        return QStringLiteral("Stopped");
    }
    return FTarget.MediaPaused() ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

// Each opened media gets its own path from its serial, so opening new media changes the track id.
// With nothing open, the path is the MPRIS no-track path.
QString TMprisService::TrackId() const {
    return FTarget.MediaOpen() ? QStringLiteral("/org/quorvex/lumivane/track/%1").arg(FTarget.MediaSerial())
                               : QString::fromLatin1(kNoTrack);
}

// The track id is always present. Length is added only for a positive duration and url only when
// it is non-empty, so a closed player reports just the id.
QVariantMap TMprisService::Metadata() const {
    QVariantMap metadata;
    metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackId())));
    if (!FTarget.MediaOpen()) {
        return metadata;
    }
    if (FTarget.MediaDuration() > 0) {
        metadata.insert(QStringLiteral("mpris:length"), Microseconds(FTarget.MediaDuration()));
    }
    metadata.insert(QStringLiteral("xesam:title"), FTarget.MediaTitle());
    if (!FTarget.MediaUrl().isEmpty()) {
        metadata.insert(QStringLiteral("xesam:url"), FTarget.MediaUrl());
    }
    return metadata;
}

// Joins the id, duration, title and URL with newlines, so a change to any of them makes Update
// resend Metadata; the duration counts as 0 when nothing is open.
QString TMprisService::TrackKey() const {
    return TrackId() + QLatin1Char('\n') +
           QString::number(FTarget.MediaOpen() ? FTarget.MediaDuration() : 0) + QLatin1Char('\n') +
           FTarget.MediaTitle() + QLatin1Char('\n') + FTarget.MediaUrl();
}

double TMprisService::Volume() const {
    return FTarget.MediaVolume();
}

void TMprisService::SetVolume(double volume) {
    try {
        // NaN becomes 0 and other values are held to 0..1, so 1.3 sets 1.0 and -0.2 sets 0.
        FTarget.MediaSetVolume(std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0));
    } catch (const std::exception&) {
        // A property write has no reply to carry an error; the volume stays as it was.
    }
    Update();
}

double TMprisService::Rate() const {
    return FTarget.MediaRate();
}

double TMprisService::MinimumRate() const {
    return FTarget.MediaMinimumRate();
}

double TMprisService::MaximumRate() const {
    return FTarget.MediaMaximumRate();
}

void TMprisService::SetRate(double rate) {
    try {
        // A rate of 0 pauses instead of being set, and NaN is ignored. Other rates are clamped to
        // the target's range, so 4.0 with a maximum of 2.0 sets 2.0.
        if (rate == 0.0) {
            FTarget.MediaPause();
        } else if (!std::isnan(rate)) {
            FTarget.MediaSetRate(std::clamp(rate, FTarget.MediaMinimumRate(), FTarget.MediaMaximumRate()));
        }
    } catch (const std::exception&) {
        // A property write has no reply to carry an error; the rate stays as it was.
    }
    Update();
}

qlonglong TMprisService::Position() const {
    // Stopped is at the start (the player's clock may still show where it paused until it plays on).
    return FTarget.MediaOpen() && !FStopped ? Microseconds(FTarget.MediaPosition()) : 0;
}

bool TMprisService::CanPlay() const {
    return FTarget.MediaOpen();
}

bool TMprisService::CanSeek() const {
    return FTarget.MediaOpen() && FTarget.MediaDuration() > 0;
}

void TMprisService::Update() {
    if (FWithdrawn) {
        return;
    }
    // The stopped mark ends once the media is closed or a media with a different serial is open.
    if (FStopped && (!FTarget.MediaOpen() || FTarget.MediaSerial() != FStoppedSerial)) {
        FStopped = false;
    }
    // Snapshot of every announced value, compared field by field with the last one. FAnnounced is
    // replaced even when nothing changed.
    const TAnnounced now{PlaybackStatus(), TrackKey(), Volume(), Rate(), CanPlay(), CanSeek()};
    QVariantMap changed;
    if (now.status != FAnnounced.status) {
        changed.insert(QStringLiteral("PlaybackStatus"), now.status);
    }
    if (now.track != FAnnounced.track) {
        changed.insert(QStringLiteral("Metadata"), Metadata());
    }
    if (now.volume != FAnnounced.volume) {
        changed.insert(QStringLiteral("Volume"), now.volume);
    }
    if (now.rate != FAnnounced.rate) {
        changed.insert(QStringLiteral("Rate"), now.rate);
    }
    // CanPause is read from CanPlay, so both are announced together.
    if (now.canPlay != FAnnounced.canPlay) {
        changed.insert(QStringLiteral("CanPlay"), now.canPlay);
        changed.insert(QStringLiteral("CanPause"), now.canPlay);
    }
    if (now.canSeek != FAnnounced.canSeek) {
        changed.insert(QStringLiteral("CanSeek"), now.canSeek);
    }
    FAnnounced = now;
    if (changed.isEmpty()) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // PropertiesChanged takes the interface name, the changed values and a list of invalidated
    // names, left empty here since every change carries its value.
    signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
    FConnection.send(signal);
}

// Runs a call's work. When it throws, the message (or Unknown error) becomes an error reply, and
// the delayed mark stops Qt D-Bus from also sending its automatic empty reply. Update runs either
// way, so a partly applied command is still announced.
template <typename Command> void TMprisService::Answer(const QDBusMessage& message, Command command) {
    QString error;
    try {
        command();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Unknown error");
    }
    if (!error.isEmpty()) {
        message.setDelayedReply(true);
        FConnection.send(message.createErrorReply(QDBusError::Failed, error));
    }
    Update();
}

// Raise and Quit send no error reply; a failure is dropped.
void TMprisService::Raise() {
    try {
        FTarget.MediaRaise();
    } catch (const std::exception&) {
    }
}

void TMprisService::Quit() {
    try {
        FTarget.MediaQuit();
    } catch (const std::exception&) {
    }
}

void TMprisService::PlaybackResumed() {
    if (FStopped) {
        FStopped = false;
        Update();
    }
}

void TMprisService::Play(const QDBusMessage& message) {
    Answer(message, [this] {
        if (FTarget.MediaOpen()) {
            FStopped = false;
            FTarget.MediaPlay();
        }
    });
}

void TMprisService::Pause(const QDBusMessage& message) {
    Answer(message, [this] {
        if (FTarget.MediaOpen() && !FTarget.MediaPaused()) {
            FTarget.MediaPause();
        }
    });
}

void TMprisService::PlayPause(const QDBusMessage& message) {
    Answer(message, [this] {
        if (!FTarget.MediaOpen()) {
            return;
        }
        if (FTarget.MediaPaused()) {
            FStopped = false;
            FTarget.MediaPlay();
        } else {
            FTarget.MediaPause();
        }
    });
}

void TMprisService::Stop(const QDBusMessage& message) {
    Answer(message, [this] {
        // Stopping a closed or already stopped player does nothing, so a repeated Stop does not
        // seek again.
        if (!FTarget.MediaOpen() || PlaybackStatus() == QStringLiteral("Stopped")) {
            return;
        }
        FStopped = true;
        FStoppedSerial = FTarget.MediaSerial();
        if (!FTarget.MediaPaused()) {
            FTarget.MediaPause();
        }
        // Seeking to the start emits Seeked(0), matching the 0 that Position reports while
        // stopped.
        SeekTo(0);
    });
}

void TMprisService::SeekTo(double seconds) {
    // Clamps to 0..duration, and Seeked reports the position actually sought, not the one
    // requested.
    const double target = std::clamp(seconds, 0.0, FTarget.MediaDuration());
    FTarget.MediaSeekTo(target);
    emit FPlayer->Seeked(Microseconds(target));
}

void TMprisService::Seek(qlonglong offset_us, const QDBusMessage& message) {
    Answer(message, [this, offset_us] {
        if (CanSeek()) {
            // Example: at 10 s an offset of -15000000 µs targets -5 s, which SeekTo clamps to 0.
            SeekTo(FTarget.MediaPosition() + static_cast<double>(offset_us) / 1e6);
        }
    });
}

void TMprisService::SetPosition(const QString& trackId, qlonglong position_us, const QDBusMessage& message) {
    Answer(message, [this, trackId, position_us] {
        // A position for another track, or outside this one, is ignored.
        if (CanSeek() && trackId == TrackId() && position_us >= 0 &&
            position_us <= Microseconds(FTarget.MediaDuration())) {
            // Example: with a duration of 120.5 s the limit is 120500000 µs, so 120500001 is
            // ignored while 120500000 seeks to the end.
            SeekTo(static_cast<double>(position_us) / 1e6);
        }
    });
}

void TMprisService::OpenUri(const QString& uri, const QDBusMessage& message) {
    const QUrl url(uri);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || !SupportedUriSchemes().contains(scheme)) {
        // Only the listed schemes: others could name objects of this process (stream:) or devices.
        message.setDelayedReply(true);
        // The delayed mark lets this error replace Qt D-Bus's automatic empty reply.
        FConnection.send(message.createErrorReply(QDBusError::NotSupported,
                                                  QStringLiteral("Unsupported URI scheme: %1").arg(uri)));
        return;
    }
    Answer(message, [this, url, uri] {
        FStopped = false;
        // file: URLs are opened by their local path with true; every other accepted URI is passed
        // as given with false.
        if (url.isLocalFile()) {
            FTarget.MediaOpenLocation(url.toLocalFile(), true);
        } else {
            FTarget.MediaOpenLocation(uri, false);
        }
    });
}

} // namespace quorvex::lumivane
