// What the media-player service on the session bus reads from and asks of the player window. The window
// implements it; every call comes on the GUI thread. Commands may throw (an open that fails); the
// service turns that into an error reply to the caller.
#pragma once

#include <QString>

namespace quorvex::lumivane {

class TMprisTarget {
public:
    virtual ~TMprisTarget() = default;

    // State of the media now open. MediaSerial changes with every successful open.
    virtual bool MediaOpen() const = 0;
    virtual bool MediaPaused() const = 0;
    virtual double MediaPosition() const = 0; // seconds
    virtual double MediaDuration() const = 0; // seconds, 0 when unknown
    virtual QString MediaTitle() const = 0;
    virtual QString MediaUrl() const = 0;
    virtual int MediaSerial() const = 0;
    virtual double MediaVolume() const = 0; // 0..1
    virtual double MediaRate() const = 0;   // playback speed, 1 is normal
    virtual double MediaMinimumRate() const = 0;
    virtual double MediaMaximumRate() const = 0;

    virtual void MediaPlay() = 0;
    virtual void MediaPause() = 0;
    virtual void MediaSeekTo(double seconds) = 0;
    virtual void MediaSetVolume(double volume) = 0;
    // A rate from MediaMinimumRate to MediaMaximumRate.
    virtual void MediaSetRate(double rate) = 0;
    // A local file by its path (local) or a network URL.
    virtual void MediaOpenLocation(const QString& location, bool local) = 0;
    virtual void MediaRaise() = 0;
    virtual void MediaQuit() = 0;
};

} // namespace quorvex::lumivane
