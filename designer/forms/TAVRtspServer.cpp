/*
 * Forwards each form property of the stored-media RTSP server to the quorvex::TAVRtspServer made
 * in the constructor, converting MediaPath between QString and std::string; no value is checked or
 * changed on the way.
 */
#include "forms/TAVRtspServer.h"

#include "live/TAVRtspServer.h"

TAVRtspServer::TAVRtspServer(QWidget* parent)
    : TComponentIcon(QStringLiteral("RS"), QStringLiteral("TAVRtspServer"), parent),
      FServer(new quorvex::TAVRtspServer(Host())) {}

TAVRtspServer::~TAVRtspServer() = default;

int TAVRtspServer::Port() const {
    return FServer->Port();
}
void TAVRtspServer::setPort(int value) {
    FServer->SetPort(value);
}
int TAVRtspServer::TunnelPort() const {
    return FServer->TunnelPort();
}
void TAVRtspServer::setTunnelPort(int value) {
    FServer->SetTunnelPort(value);
}
QString TAVRtspServer::MediaPath() const {
    return QString::fromStdString(FServer->MediaPath());
}
void TAVRtspServer::setMediaPath(const QString& value) {
    FServer->SetMediaPath(value.toStdString());
}
bool TAVRtspServer::Active() const {
    return FServer->Active();
}
void TAVRtspServer::setActive(bool value) {
    // Starting or stopping happens inside SetActive, so any exception it throws goes to the caller
    // that set the property.
    FServer->SetActive(value);
}
