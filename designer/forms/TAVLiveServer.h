// The RTSP live-stream server on a form: owns a quorvex::TAVLiveServer and publishes its settings as
// properties. Its frame events run on the streaming library's threads, so they are bound in code through
// Server(), not as signals.
#pragma once

#include "forms/TComponentIcon.h"

namespace quorvex {
class TAVLiveServer;
}

class TAVLiveServer : public TComponentIcon {
    Q_OBJECT
    Q_PROPERTY(int Port READ Port WRITE setPort)
    Q_PROPERTY(int TunnelPort READ TunnelPort WRITE setTunnelPort)
    Q_PROPERTY(QString StreamName READ StreamName WRITE setStreamName)
    Q_PROPERTY(bool VideoStream READ VideoStream WRITE setVideoStream)
    Q_PROPERTY(bool AudioStream READ AudioStream WRITE setAudioStream)
    // Last, so a form that starts the server has set everything else first. Throws what starting throws.
    Q_PROPERTY(bool Active READ Active WRITE setActive)
public:
    // Outside the designer this loads the streaming library; throws what its loader throws.
    explicit TAVLiveServer(QWidget* parent = nullptr);
    ~TAVLiveServer() override;

    quorvex::TAVLiveServer* Server() const { return FServer; }

    int Port() const;
    void setPort(int value);
    int TunnelPort() const;
    void setTunnelPort(int value);
    QString StreamName() const;
    void setStreamName(const QString& value);
    bool VideoStream() const;
    void setVideoStream(bool value);
    bool AudioStream() const;
    void setAudioStream(bool value);
    bool Active() const;
    void setActive(bool value);

private:
    quorvex::TAVLiveServer* FServer; // owned through Host()
};
