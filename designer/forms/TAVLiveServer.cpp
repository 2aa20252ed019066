/*
 * Forwards each form property to the quorvex::TAVLiveServer made in the constructor, converting
 * the stream name between QString and std::string and adding no checks of its own. The server is
 * made with Host() as its owner, so it goes away with the icon's host component.
 */
#include "forms/TAVLiveServer.h"

#include "live/TAVLiveServer.h"

TAVLiveServer::TAVLiveServer(QWidget* parent)
    : TComponentIcon(QStringLiteral("LS"), QStringLiteral("TAVLiveServer"), parent),
      FServer(new quorvex::TAVLiveServer(Host())) {}

TAVLiveServer::~TAVLiveServer() = default;

int TAVLiveServer::Port() const {
    return FServer->Port();
}
void TAVLiveServer::setPort(int value) {
    FServer->SetPort(value);
}
int TAVLiveServer::TunnelPort() const {
    return FServer->TunnelPort();
}
void TAVLiveServer::setTunnelPort(int value) {
    FServer->SetTunnelPort(value);
}
QString TAVLiveServer::StreamName() const {
    return QString::fromStdString(FServer->StreamName());
}
void TAVLiveServer::setStreamName(const QString& value) {
    // toStdString gives UTF-8 bytes and StreamName() reads them back with fromStdString, which
    // also expects UTF-8, so a non-ASCII name comes back unchanged.
    FServer->SetStreamName(value.toStdString());
}
bool TAVLiveServer::VideoStream() const {
    return FServer->VideoStream();
}
void TAVLiveServer::setVideoStream(bool value) {
    FServer->SetVideoStream(value);
}
bool TAVLiveServer::AudioStream() const {
    return FServer->AudioStream();
}
void TAVLiveServer::setAudioStream(bool value) {
    FServer->SetAudioStream(value);
}
bool TAVLiveServer::Active() const {
    return FServer->Active();
}
void TAVLiveServer::setActive(bool value) {
    FServer->SetActive(value);
}
