/*
 * Implements each exported property and method of the player interface by calling the matching
 * member of the service that owns the adaptor. The service holds all state and sends the replies
 * and change signals. Methods pass on the incoming QDBusMessage so that the service can answer a
 * failed call with an error reply.
 */
#include "TMprisPlayerAdaptor.h"

#include "TMprisService.h"

namespace quorvex::lumivane {

TMprisPlayerAdaptor::TMprisPlayerAdaptor(TMprisService* service)
    : QDBusAbstractAdaptor(service), FService(service) {}

QString TMprisPlayerAdaptor::PlaybackStatus() const {
    return FService->PlaybackStatus();
}

QVariantMap TMprisPlayerAdaptor::Metadata() const {
    return FService->Metadata();
}

double TMprisPlayerAdaptor::Rate() const {
    return FService->Rate();
}

// Property writes carry no message, so this path has no way to return an error to the caller.
void TMprisPlayerAdaptor::SetRate(double rate) {
    FService->SetRate(rate);
}

double TMprisPlayerAdaptor::MinimumRate() const {
    return FService->MinimumRate();
}

double TMprisPlayerAdaptor::MaximumRate() const {
    return FService->MaximumRate();
}

double TMprisPlayerAdaptor::Volume() const {
    return FService->Volume();
}

void TMprisPlayerAdaptor::SetVolume(double volume) {
    FService->SetVolume(volume);
}

qlonglong TMprisPlayerAdaptor::Position() const {
    return FService->Position();
}

bool TMprisPlayerAdaptor::CanPlay() const {
    return FService->CanPlay();
}

bool TMprisPlayerAdaptor::CanSeek() const {
    return FService->CanSeek();
}

void TMprisPlayerAdaptor::Pause(const QDBusMessage& message) {
    FService->Pause(message);
}

void TMprisPlayerAdaptor::PlayPause(const QDBusMessage& message) {
    FService->PlayPause(message);
}

void TMprisPlayerAdaptor::Stop(const QDBusMessage& message) {
    FService->Stop(message);
}

void TMprisPlayerAdaptor::Play(const QDBusMessage& message) {
    FService->Play(message);
}

void TMprisPlayerAdaptor::Seek(qlonglong Offset, const QDBusMessage& message) {
    FService->Seek(Offset, message);
}

// The track id arrives as an object path and is handed on as its path string, which the service
// compares with its own TrackId.
void TMprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position,
                                      const QDBusMessage& message) {
    FService->SetPosition(TrackId.path(), Position, message);
}

void TMprisPlayerAdaptor::OpenUri(const QString& Uri, const QDBusMessage& message) {
    FService->OpenUri(Uri, message);
}

} // namespace quorvex::lumivane
