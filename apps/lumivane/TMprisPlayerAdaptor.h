// The player interface of the media-player service (org.mpris.MediaPlayer2.Player): transport, seeking,
// opening a URI, the playback state, the track's metadata and the volume. One track at a time: Next and
// Previous do nothing. Forwards to its parent, the service.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QString>
#include <QVariantMap>

namespace quorvex::lumivane {

class TMprisService;

// Q_CLASSINFO names the D-Bus interface, and each Q_PROPERTY, public slot and signal is exported
// under it. CanGoPrevious reads CanGoNext and CanPause reads CanPlay, so each pair always reports
// the same value.
class TMprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(double MinimumRate READ MinimumRate)
    Q_PROPERTY(double MaximumRate READ MaximumRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoNext)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPlay)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)

public:
    explicit TMprisPlayerAdaptor(TMprisService* service);

    QString PlaybackStatus() const;
    double Rate() const;
    void SetRate(double rate);
    double MinimumRate() const;
    double MaximumRate() const;
    QVariantMap Metadata() const;
    double Volume() const;
    void SetVolume(double volume);
    qlonglong Position() const;
    // Always false, for both CanGoNext and CanGoPrevious.
    bool CanGoNext() const { return false; }
    bool CanPlay() const;
    bool CanSeek() const;
    bool CanControl() const { return true; }

public Q_SLOTS:
    // Accepted and ignored, in line with CanGoNext being false.
    void Next() {}
    void Previous() {}
    // A trailing QDBusMessage parameter is filled in by Qt D-Bus with the incoming call and is not
    // part of the method's D-Bus signature.
    void Pause(const QDBusMessage& message);
    void PlayPause(const QDBusMessage& message);
    void Stop(const QDBusMessage& message);
    void Play(const QDBusMessage& message);
    void Seek(qlonglong Offset, const QDBusMessage& message);
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position, const QDBusMessage& message);
    void OpenUri(const QString& Uri, const QDBusMessage& message);

Q_SIGNALS:
    // Emitted through the adaptor after each seek, with the new position in microseconds; Qt D-Bus
    // sends it on the bus.
    void Seeked(qlonglong Position);

private:
    // The parent service. It is not owned here, since the service owns this adaptor as its Qt
    // child.
    TMprisService* FService;
};

} // namespace quorvex::lumivane
