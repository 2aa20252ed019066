/*
 * Wraps a quorvex::TAVPlayer for a form. The constructor routes each of the player's callbacks to
 * the matching Qt signal, converting std::string arguments to QString. The property accessors
 * forward to the player, and only the playback rate is filtered on the way in. The clock type
 * crosses between the form's ClockKind and quorvex::TAVClock by numeric value, so both enums must
 * keep the same order.
 */
#include "forms/TAVPlayer.h"

#include "player/TAVPlayer.h"

#include <algorithm>
#include <cmath>

TAVPlayer::TAVPlayer(QWidget* parent)
    : TComponentIcon(QStringLiteral("PL"), QStringLiteral("TAVPlayer"), parent),
      FPlayer(new quorvex::TAVPlayer(Host())) {
    // Each callback captures this and does nothing but convert its strings and emit; the other
    // arguments, such as the log level, pass through unchanged.
    FPlayer->OnStart = [this](quorvex::TObject*) { emit Start(); };
    FPlayer->OnConnectionError = [this](quorvex::TObject*, const std::string& message) {
        emit ConnectionError(QString::fromStdString(message));
    };
    FPlayer->OnSeekFinished = [this](quorvex::TObject*) { emit SeekFinished(); };
    FPlayer->OnPlaybackFinished = [this](quorvex::TObject*) { emit PlaybackFinished(); };
    FPlayer->OnSubtitle = [this](quorvex::TObject*, const std::string& text, const std::string& ass) {
        emit Subtitle(QString::fromStdString(text), QString::fromStdString(ass));
    };
    FPlayer->OnLog = [this](quorvex::TObject*, int level, const std::string& text) {
        emit Log(level, QString::fromStdString(text));
    };
}

TAVPlayer::~TAVPlayer() = default;

double TAVPlayer::Volume() const {
    return FPlayer->Volume();
}
void TAVPlayer::setVolume(double value) {
    FPlayer->SetVolume(value);
}
double TAVPlayer::PlaybackRate() const {
    return FPlayer->PlaybackRate();
}
void TAVPlayer::setPlaybackRate(double value) {
    // NaN and infinities are dropped outright, because std::clamp would pass NaN through
    // unchanged. Finite values are clamped, so 10.0 becomes MaxPlaybackRate and 0.1 becomes
    // MinPlaybackRate.
    if (std::isfinite(value)) {
        FPlayer->SetPlaybackRate(
            std::clamp(value, quorvex::TAVPlayer::MinPlaybackRate, quorvex::TAVPlayer::MaxPlaybackRate));
    }
}
bool TAVPlayer::Loop() const {
    // Loop is a plain field of the player rather than a getter and setter pair, so writing it
    // makes no call into the player.
    return FPlayer->Loop;
}
void TAVPlayer::setLoop(bool value) {
    FPlayer->Loop = value;
}
bool TAVPlayer::FrameDrop() const {
    return FPlayer->FrameDrop();
}
void TAVPlayer::setFrameDrop(bool value) {
    FPlayer->SetFrameDrop(value);
}
bool TAVPlayer::DisableVideo() const {
    return FPlayer->DisableVideo();
}
void TAVPlayer::setDisableVideo(bool value) {
    FPlayer->SetDisableVideo(value);
}
bool TAVPlayer::DisableAudio() const {
    return FPlayer->DisableAudio();
}
void TAVPlayer::setDisableAudio(bool value) {
    FPlayer->SetDisableAudio(value);
}
bool TAVPlayer::DisableSubtitle() const {
    return FPlayer->DisableSubtitle();
}
void TAVPlayer::setDisableSubtitle(bool value) {
    FPlayer->SetDisableSubtitle(value);
}
bool TAVPlayer::RGBMode() const {
    return FPlayer->RGBMode();
}
void TAVPlayer::setRGBMode(bool value) {
    FPlayer->SetRGBMode(value);
}
QString TAVPlayer::VideoFilters() const {
    return QString::fromStdString(FPlayer->VideoFilters());
}
void TAVPlayer::setVideoFilters(const QString& value) {
    FPlayer->SetVideoFilters(value.toStdString());
}
QString TAVPlayer::AudioFilters() const {
    return QString::fromStdString(FPlayer->AudioFilters());
}
void TAVPlayer::setAudioFilters(const QString& value) {
    FPlayer->SetAudioFilters(value.toStdString());
}
TAVPlayer::ClockKind TAVPlayer::ClockType() const {
    // The cast maps by position (clAudio 0, clVideo 1, clExternal 2); reordering either enum would
    // pick a different clock without any error.
    return static_cast<ClockKind>(FPlayer->ClockType());
}
void TAVPlayer::setClockType(ClockKind value) {
    FPlayer->SetClockType(static_cast<quorvex::TAVClock>(value));
}
