// The player on a form: owns a quorvex::TAVPlayer and publishes its settings as properties and its events
// as signals (delivered on the GUI thread). Views find it by its object name (see TAVSDLView).
#pragma once

#include "forms/TComponentIcon.h"

namespace quorvex {
class TAVPlayer;
}

class TAVPlayer : public TComponentIcon {
    Q_OBJECT
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(bool Loop READ Loop WRITE SetLoop)
    Q_PROPERTY(bool FrameDrop READ FrameDrop WRITE SetFrameDrop)
    Q_PROPERTY(bool DisableVideo READ DisableVideo WRITE SetDisableVideo)
    Q_PROPERTY(bool DisableAudio READ DisableAudio WRITE SetDisableAudio)
    Q_PROPERTY(bool DisableSubtitle READ DisableSubtitle WRITE SetDisableSubtitle)
    Q_PROPERTY(bool RGBMode READ RGBMode WRITE SetRGBMode)
    Q_PROPERTY(QString VideoFilters READ VideoFilters WRITE SetVideoFilters)
    Q_PROPERTY(QString AudioFilters READ AudioFilters WRITE SetAudioFilters)
    Q_PROPERTY(ClockKind ClockType READ ClockType WRITE SetClockType)
public:
    // The master clocks, in the library's order.
    enum ClockKind { clAudio, clVideo, clExternal };
    Q_ENUM(ClockKind)

    // Outside the designer this loads FFmpeg and SDL; throws what the library's loaders throw.
    explicit TAVPlayer(QWidget* parent = nullptr);
    ~TAVPlayer() override;

    quorvex::TAVPlayer* Player() const { return FPlayer; }

    double Volume() const;
    void SetVolume(double value);
    bool Loop() const;
    void SetLoop(bool value);
    bool FrameDrop() const;
    void SetFrameDrop(bool value);
    bool DisableVideo() const;
    void SetDisableVideo(bool value);
    bool DisableAudio() const;
    void SetDisableAudio(bool value);
    bool DisableSubtitle() const;
    void SetDisableSubtitle(bool value);
    bool RGBMode() const;
    void SetRGBMode(bool value);
    QString VideoFilters() const;
    void SetVideoFilters(const QString& value);
    QString AudioFilters() const;
    void SetAudioFilters(const QString& value);
    ClockKind ClockType() const;
    void SetClockType(ClockKind value);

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
