// Serves the media files of a folder over RTSP through the streaming library.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "live/TAccessControls.h"
#include "platform/TComponent.h"

namespace quorvex {

class TListenThread;

// Main-thread component. Start sets the library's server up and runs its loop on a thread the component
// owns; Stop returns once that loop has ended and the server is released.
class TAVRtspServer : public TComponent {
public:
    // Loads the streaming library unless designing (throws "Can not load %s" / "Load %s failed!").
    explicit TAVRtspServer(TComponent* Owner);
    ~TAVRtspServer() override;

    TAccessControls* AccessControls() const { return FAccessControls.get(); }
    void SetAccessControls(const TAccessControls& value) { FAccessControls->Assign(value); }
    bool Active() const { return FActive; }
    // true starts (a failing start throws and leaves Active false), false stops; the same value does nothing.
    void SetActive(bool value);
    int Port() const { return FPort; }
    void SetPort(int value) { FPort = value; }
    int TunnelPort() const { return FTunnelPort; }
    void SetTunnelPort(int value) { FTunnelPort = value; }
    const std::string& MediaPath() const { return FMediaPath; }
    void SetMediaPath(const std::string& value) { FMediaPath = value; }
    // The port RTSP-over-HTTP clients reach the running server on (the real one when TunnelPort is 0, the
    // RTSP port when tunnels share it); -1 while stopped, when the tunnel port could not be opened, or when
    // the library cannot tell.
    int BoundTunnelPort() const { return FBoundTunnelPort; }
    // The number of clients connected to the running server; 0 while stopped, -1 when the library cannot
    // count them. Any thread.
    int ClientCount() const;
    // The library's URL prefix of the running server ("rtsp://host:port/").
    const std::string& UrlPrefix() const { return FUrlPrefix; }

    // Does nothing while running. Throws "Can not init live555" when the library refuses (no such folder,
    // the port cannot be opened).
    void Start();
    // Stops the loop, waits for it and releases the server; nothing while stopped.
    void Stop();

private:
    friend class TListenThread;

    // The loop's stop request: one byte, as the library reads it (atomically), set by the main thread.
    char FStopFlag = 0;
    char FUrlBuffer[256] = {};
    // Read by ClientCount on any thread.
    std::atomic<std::uintptr_t> FHandle{0};
    bool FActive = false;
    int FTunnelPort = 80;
    int FBoundTunnelPort = -1;
    int FPort = 554;
    std::unique_ptr<TAccessControls> FAccessControls;
    std::string FUrlPrefix;
    std::string FMediaPath;
    std::unique_ptr<TListenThread> FThread;
};

} // namespace quorvex
