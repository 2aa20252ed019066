// The RTSP server of stored media on a form: owns a quorvex::TAVRtspServer and publishes its settings as
// properties. Access controls are set in code through Server().
#pragma once

#include "forms/TComponentIcon.h"

namespace quorvex {
class TAVRtspServer;
}

class TAVRtspServer : public TComponentIcon {
    Q_OBJECT
    Q_PROPERTY(int Port READ Port WRITE setPort)
    Q_PROPERTY(int TunnelPort READ TunnelPort WRITE setTunnelPort)
    Q_PROPERTY(QString MediaPath READ MediaPath WRITE setMediaPath)
    // Last, so a form that starts the server has set everything else first. Throws what starting throws.
    Q_PROPERTY(bool Active READ Active WRITE setActive)
public:
    // Outside the designer this loads the streaming library; throws what its loader throws.
    explicit TAVRtspServer(QWidget* parent = nullptr);
    ~TAVRtspServer() override;

    quorvex::TAVRtspServer* Server() const { return FServer; }

    int Port() const;
    void setPort(int value);
    int TunnelPort() const;
    void setTunnelPort(int value);
    QString MediaPath() const;
    void setMediaPath(const QString& value);
    bool Active() const;
    void setActive(bool value);

private:
    quorvex::TAVRtspServer* FServer; // owned through Host()
};
