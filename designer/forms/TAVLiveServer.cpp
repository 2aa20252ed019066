#include "forms/TAVLiveServer.h"

#include "live/TAVLiveServer.h"

TAVLiveServer::TAVLiveServer(QWidget* parent)
    : TComponentIcon(QStringLiteral("LS"), QStringLiteral("TAVLiveServer"), parent),
      FServer(new quorvex::TAVLiveServer(Host())) {}

TAVLiveServer::~TAVLiveServer() = default;

int TAVLiveServer::Port() const {
    return FServer->Port();
}
void TAVLiveServer::SetPort(int value) {
    FServer->SetPort(value);
}
int TAVLiveServer::TunnelPort() const {
    return FServer->TunnelPort();
}
void TAVLiveServer::SetTunnelPort(int value) {
    FServer->SetTunnelPort(value);
}
QString TAVLiveServer::StreamName() const {
    return QString::fromStdString(FServer->StreamName());
}
void TAVLiveServer::SetStreamName(const QString& value) {
    FServer->SetStreamName(value.toStdString());
}
bool TAVLiveServer::VideoStream() const {
    return FServer->VideoStream();
}
void TAVLiveServer::SetVideoStream(bool value) {
    FServer->SetVideoStream(value);
}
bool TAVLiveServer::AudioStream() const {
    return FServer->AudioStream();
}
void TAVLiveServer::SetAudioStream(bool value) {
    FServer->SetAudioStream(value);
}
bool TAVLiveServer::Active() const {
    return FServer->Active();
}
void TAVLiveServer::SetActive(bool value) {
    FServer->SetActive(value);
}
