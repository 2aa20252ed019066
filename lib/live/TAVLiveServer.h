// Serves one live stream over RTSP; the frames come from the application (normally GlobalLiveMuxer).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "live/TAccessControls.h"
#include "platform/TComponent.h"
#include "qvlive555.h"

struct AVPacket;

namespace quorvex {

class TLiveListenThread;
class TObject;

// Run on the streaming library's threads (never arranged onto the main thread): handlers must be
// thread-safe. The out-parameters follow TLiveMuxer::GetFrame, so a handler can pass them straight on.
using TOnGetFrameEvent =
    std::function<void(TObject* Sender, bool video, AVPacket** pkt, std::uint8_t** frameBuffer,
                       std::uint32_t* frameSize, std::int64_t* pts, std::int32_t* duration)>;
using TOnReleaseFrameEvent = std::function<void(TObject* Sender, bool video, AVPacket* pkt)>;

// Main-thread component (OnFrame may be called from any thread). Every OnFrame while active makes the
// library take exactly one frame through OnGetFrame and give a returned packet back through
// OnReleaseFrame before OnFrame returns.
class TAVLiveServer : public TComponent {
public:
    // Loads the streaming library unless designing (throws "Can not load %s" / "Load %s failed!").
    explicit TAVLiveServer(TComponent* Owner);
    ~TAVLiveServer() override;

    TAccessControls* AccessControls() const { return FAccessControls.get(); }
    void SetAccessControls(const TAccessControls& value) { FAccessControls->Assign(value); }
    bool Active() const { return FActive.load(); }
    // true: Start, then Active (a failing start throws and leaves it false); false: Active off, then Stop.
    void SetActive(bool value);
    int Port() const { return FPort; }
    void SetPort(int value) { FPort = value; }
    int TunnelPort() const { return FTunnelPort; }
    void SetTunnelPort(int value) { FTunnelPort = value; }
    const std::string& StreamName() const { return FStreamName; }
    void SetStreamName(const std::string& value) { FStreamName = value; }
    bool VideoStream() const { return FVideoStream; }
    void SetVideoStream(bool value) { FVideoStream = value; }
    bool AudioStream() const { return FAudioStream; }
    void SetAudioStream(bool value) { FAudioStream = value; }
    // The port RTSP-over-HTTP clients reach the running server on (the real one when TunnelPort is 0, the
    // RTSP port when tunnels share it); -1 while stopped, when the tunnel port could not be opened, or when
    // the library cannot tell.
    int BoundTunnelPort() const { return FBoundTunnelPort; }
    // The number of clients connected to the running server; 0 while stopped, -1 when the library cannot
    // count them. Any thread.
    int ClientCount() const;
    // The stream's URL as the library reports it (empty while no server exists).
    std::string Url();

    TOnGetFrameEvent OnGetFrame;
    TOnReleaseFrameEvent OnReleaseFrame;

    // Does nothing while running. Throws "Can not init live555" when the library refuses.
    void Start();
    // Releases the library's server (waiting for its loop and for frames in progress); never throws.
    void Stop();
    // The input has ended: the viewers are sent the stream's end and may play what they hold and leave while
    // the server stays active (ClientCount tells when they have); later frames are not taken. Does nothing
    // when stopped or when the library cannot end a stream. Main thread.
    void EndStream();
    // After EndStream: waits until every viewer has left, at most `limit` milliseconds, and while
    // `keepWaiting` (when given) says so. Returns whether they left. Main thread.
    bool WaitForViewersToLeave(int limit, const std::function<bool()>& keepWaiting = nullptr) const;
    // A frame of a kind is ready; passed to the library while active. Any thread.
    void OnFrame(bool video);

protected:
    virtual bool DoGetFrame(bool video, AVPacket** pkt, std::uint8_t** frameBuffer, std::uint32_t* frameSize,
                            std::int64_t* pts, std::int32_t* duration);
    virtual void DoReleaseFrame(bool video, AVPacket* pkt);

private:
    static std::int32_t GetFrameCallback(void* arg, std::int32_t video, void** pkt,
                                         std::uint8_t** frameBuffer, std::uint32_t* frameSize,
                                         std::int64_t* pts, std::int32_t* duration) noexcept;
    static std::int32_t ReleaseFrameCallback(void* arg, std::int32_t video, void* pkt) noexcept;

    char FUrlBuffer[256] = {};
    // Read by any thread (OnFrame, the callbacks); written by the main thread.
    std::atomic<std::uintptr_t> FHandle{0};
    std::atomic<bool> FActive{false};
    int FTunnelPort = 80;
    int FBoundTunnelPort = -1;
    int FPort = 554;
    std::unique_ptr<TAccessControls> FAccessControls;
    std::string FUrl;
    LiveEncoderCallback FCallback{};
    std::string FStreamName;
    bool FAudioStream = true;
    bool FVideoStream = true;
    std::unique_ptr<TLiveListenThread> FThread;
};

} // namespace quorvex
