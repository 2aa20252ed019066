// The player on a form: owns a quorvex::TAVPlayer and publishes its settings as properties and its events
// as signals (delivered on the GUI thread). Views find it by its object name (see TAVSDLView).
#pragma once

#include "forms/TComponentIcon.h"

namespace quorvex {
class TAVPlayer;
}

class TAVPlayer : public TComponentIcon {
    Q_OBJECT
    Q_PROPERTY(double Volume READ Volume WRITE setVolume)
    // From 0.25 to 4; a value outside is brought to the nearer end (a form cannot show the player's error).
    Q_PROPERTY(double PlaybackRate READ PlaybackRate WRITE setPlaybackRate)
    Q_PROPERTY(bool Loop READ Loop WRITE setLoop)
    Q_PROPERTY(bool FrameDrop READ FrameDrop WRITE setFrameDrop)
    Q_PROPERTY(bool DisableVideo READ DisableVideo WRITE setDisableVideo)
    Q_PROPERTY(bool DisableAudio READ DisableAudio WRITE setDisableAudio)
    Q_PROPERTY(bool DisableSubtitle READ DisableSubtitle WRITE setDisableSubtitle)
    Q_PROPERTY(bool RGBMode READ RGBMode WRITE setRGBMode)
    Q_PROPERTY(QString VideoFilters READ VideoFilters WRITE setVideoFilters)
    Q_PROPERTY(QString AudioFilters READ AudioFilters WRITE setAudioFilters)
    Q_PROPERTY(ClockKind ClockType READ ClockType WRITE setClockType)
public:
    // The master clocks, in the library's order.
    enum ClockKind { clAudio, clVideo, clExternal };
    Q_ENUM(ClockKind)

    // Outside the designer this loads FFmpeg and SDL; throws what the library's loaders throw.
    explicit TAVPlayer(QWidget* parent = nullptr);
    ~TAVPlayer() override;

    quorvex::TAVPlayer* Player() const { return FPlayer; }

    double Volume() const;
    void setVolume(double value);
    double PlaybackRate() const;
    void setPlaybackRate(double value);
    bool Loop() const;
    void setLoop(bool value);
    bool FrameDrop() const;
    void setFrameDrop(bool value);
    bool DisableVideo() const;
    void setDisableVideo(bool value);
    bool DisableAudio() const;
    void setDisableAudio(bool value);
    bool DisableSubtitle() const;
    void setDisableSubtitle(bool value);
    bool RGBMode() const;
    void setRGBMode(bool value);
    QString VideoFilters() const;
    void setVideoFilters(const QString& value);
    QString AudioFilters() const;
    void setAudioFilters(const QString& value);
    ClockKind ClockType() const;
    void setClockType(ClockKind value);

signals:
    void Start();
    void ConnectionError(const QString& message);
    void SeekFinished();
    void PlaybackFinished();
    void Subtitle(const QString& text, const QString& ass);
    void Log(int level, const QString& text);

private:
    quorvex::TAVPlayer* FPlayer; // owned through Host()
};
