/*
 * Runs one live RTSP stream. Start creates the library's live server and a TLiveListenThread runs
 * its loop; Stop releases the server and joins that thread. OnFrame tells the library a frame is
 * ready. The library then pulls the frame through GetFrameCallback and returns it through
 * ReleaseFrameCallback, and these forward to OnGetFrame and OnReleaseFrame. FHandle and FActive
 * are atomics because those calls arrive on other threads.
 */
#include "live/TAVLiveServer.h"

#include "live/Live555Lib.h"
#include "live/TLiveListenThread.h"
#include "platform/Exception.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>

namespace quorvex {

TAVLiveServer::TAVLiveServer(TComponent* Owner)
    : TComponent(Owner), FAccessControls(std::make_unique<TAccessControls>(Owner)) {
    // FCallback must be filled in before Start passes it to live555_live_init, because the static
    // callbacks recover this server from arg.
    FCallback.arg = this;
    FCallback.ReleaseFrame = &TAVLiveServer::ReleaseFrameCallback;
    FCallback.GetFrame = &TAVLiveServer::GetFrameCallback;
    if (!IsDesigning()) {
        LoadLiveLibs();
    }
}

TAVLiveServer::~TAVLiveServer() {
    Stop();
}

void TAVLiveServer::SetActive(bool value) {
    if (value == FActive.load()) {
        return;
    }
    if (IsDesigning()) {
        FActive = value;
        return;
    }
    // Active turns on only after Start succeeds, so a throwing start leaves it false. When
    // stopping, Active goes off first, so frames stop being handed over before the server is
    // released.
    if (value) {
        Start();
        FActive = true;
    } else {
        FActive = false;
        Stop();
    }
}

void TAVLiveServer::Start() {
    if (FHandle.load() != 0) {
        return;
    }
    if (!live555_live_init) {
        LoadLiveLibs();
    }
    // Bit 0 requests video and bit 1 audio: both give 3, audio alone gives 2.
    const std::int32_t mask = (FAudioStream ? 2 : 0) + (FVideoStream ? 1 : 0);
    const int auth = FAccessControls->Count() > 0 ? 1 : 0;
    std::uintptr_t handle = live555_live_init(mask, static_cast<std::uint16_t>(FPort & 0xFFFF), FTunnelPort,
                                              auth, &FCallback, FStreamName.c_str());
    if (handle == 0) {
        throw Exception("Can not init live555");
    }
    for (int i = 0; i < FAccessControls->Count(); ++i) {
        const TAccessControlItem* item = FAccessControls->GetItem(i);
        live555_live_addUser(handle, item->UserName().c_str(), item->Password().c_str());
    }
    FBoundTunnelPort = live555_getTunnelPort ? live555_getTunnelPort(handle) : -1;
    FHandle = handle;
    try {
        FThread = std::make_unique<TLiveListenThread>(handle);
    } catch (...) {
        // A thread that cannot be created releases the server again, so a failed Start leaves no
        // handle.
        FHandle = 0;
        live555_live_uninit(handle);
        FBoundTunnelPort = -1;
        throw;
    }
}

void TAVLiveServer::Stop() {
    FActive = false;
    // exchange lets only one caller obtain the handle, so repeated or concurrent Stops release it
    // once.
    std::uintptr_t handle = FHandle.exchange(0);
    if (handle == 0) {
        return;
    }
    FBoundTunnelPort = -1;
    try {
        if (live555_live_uninit) {
            live555_live_uninit(handle);
        }
        // Releasing the server is what ends the live loop, so the thread is joined after the
        // release.
        FThread.reset();
    } catch (...) {
        // Releasing never fails the caller.
    }
}

int TAVLiveServer::ClientCount() const {
    if (!live555_getClientCount) {
        return -1;
    }
    const std::uintptr_t handle = FHandle.load();
    // A handle released meanwhile counts as stopped.
    return handle == 0 ? 0 : std::max(0, live555_getClientCount(handle));
}

void TAVLiveServer::EndStream() {
    const std::uintptr_t handle = FHandle.load();
    if (handle != 0 && live555_live_end) {
        live555_live_end(handle);
    }
}

bool TAVLiveServer::WaitForViewersToLeave(int limit, const std::function<bool()>& keepWaiting) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    // A ClientCount of -1 (the library cannot count) ends the loop at once with true. Otherwise
    // the count is polled every 20 ms.
    while (ClientCount() > 0) {
        if (std::chrono::steady_clock::now() >= end || (keepWaiting && !keepWaiting())) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string TAVLiveServer::Url() {
    // Clearing first makes a missing getUrl entry yield an empty string. strnlen stops at the
    // buffer's end if no terminator is written.
    std::memset(FUrlBuffer, 0, sizeof(FUrlBuffer));
    if (live555_live_getUrl) {
        live555_live_getUrl(FHandle.load(), FUrlBuffer, static_cast<std::int32_t>(sizeof(FUrlBuffer)));
    }
    FUrl.assign(FUrlBuffer, strnlen(FUrlBuffer, sizeof(FUrlBuffer)));
    return FUrl;
}

void TAVLiveServer::OnFrame(bool video) {
    if (!FActive.load()) {
        return;
    }
    std::uintptr_t handle = FHandle.load();
    if (handle != 0 && live555_live_onFrame) {
        live555_live_onFrame(handle, video ? 1 : 0);
    }
}

bool TAVLiveServer::DoGetFrame(bool video, AVPacket** pkt, std::uint8_t** frameBuffer,
                               std::uint32_t* frameSize, std::int64_t* pts, std::int32_t* duration) {
    if (OnGetFrame) {
        OnGetFrame(this, video, pkt, frameBuffer, frameSize, pts, duration);
    }
    // Returns true only while active, whatever the handler did.
    return FActive.load();
}

void TAVLiveServer::DoReleaseFrame(bool video, AVPacket* pkt) {
    if (OnReleaseFrame) {
        OnReleaseFrame(this, video, pkt);
    }
}

std::int32_t TAVLiveServer::GetFrameCallback(void* arg, std::int32_t video, void** pkt,
                                             std::uint8_t** frameBuffer, std::uint32_t* frameSize,
                                             std::int64_t* pts, std::int32_t* duration) noexcept {
    try {
        auto* self = static_cast<TAVLiveServer*>(arg);
        auto** packet = reinterpret_cast<AVPacket**>(pkt);
        // Exceptions must not cross into the C library, so a throwing handler reports 0.
        return self->DoGetFrame(video != 0, packet, frameBuffer, frameSize, pts, duration) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

std::int32_t TAVLiveServer::ReleaseFrameCallback(void* arg, std::int32_t video, void* pkt) noexcept {
    try {
        static_cast<TAVLiveServer*>(arg)->DoReleaseFrame(video != 0, static_cast<AVPacket*>(pkt));
    } catch (...) {
    }
    return 0;
}

} // namespace quorvex
