/*
 * Serves the files under MediaPath over RTSP. Start creates the library's stored-media server,
 * adds the users, and caches the URL prefix and tunnel port. It then hands the handle and
 * FStopFlag to a TListenThread that runs the loop. Stop sets the flag, joins the thread and
 * releases the server.
 */
#include "live/TAVRtspServer.h"

#include "live/Live555Lib.h"
#include "live/TListenThread.h"
#include "platform/Exception.h"

#include <algorithm>
#include <cstring>

namespace quorvex {

TAVRtspServer::TAVRtspServer(TComponent* Owner)
    : TComponent(Owner), FAccessControls(std::make_unique<TAccessControls>(Owner)) {
    if (!IsDesigning()) {
        LoadLiveLibs();
    }
}

TAVRtspServer::~TAVRtspServer() {
    try {
        // A destructor must not throw, so Stop's exceptions are swallowed.
        Stop();
    } catch (...) {
    }
}

void TAVRtspServer::SetActive(bool value) {
    if (value == FActive) {
        return;
    }
    // Active is set before starting and reset if Start throws, so a failed start leaves it false.
    FActive = value;
    if (IsDesigning()) {
        return;
    }
    if (value) {
        try {
            Start();
        } catch (...) {
            FActive = false;
            throw;
        }
    } else {
        Stop();
    }
}

void TAVRtspServer::Start() {
    if (FHandle.load() != 0) {
        return;
    }
    if (!live555_rtsp_init) {
        LoadLiveLibs();
    }
    // This clears a stop request left by an earlier Stop. The release store pairs with the
    // library's atomic read of the byte.
    __atomic_store_n(&FStopFlag, char{0}, __ATOMIC_RELEASE);
    const int auth = FAccessControls->Count() > 0 ? 1 : 0;
    const std::uintptr_t handle =
        live555_rtsp_init(static_cast<std::uint16_t>(FPort & 0xFFFF), FTunnelPort, auth, FMediaPath.c_str());
    if (handle == 0) {
        throw Exception("Can not init live555");
    }
    for (int i = 0; i < FAccessControls->Count(); ++i) {
        const TAccessControlItem* item = FAccessControls->GetItem(i);
        live555_rtsp_addUser(handle, item->UserName().c_str(), item->Password().c_str());
    }
    std::memset(FUrlBuffer, 0, sizeof(FUrlBuffer));
    // The prefix is read once here, so UrlPrefix keeps its last value after Stop.
    live555_rtsp_getUrlPrefix(handle, FUrlBuffer, static_cast<std::int32_t>(sizeof(FUrlBuffer)));
    FUrlPrefix.assign(FUrlBuffer, strnlen(FUrlBuffer, sizeof(FUrlBuffer)));
    FBoundTunnelPort = live555_getTunnelPort ? live555_getTunnelPort(handle) : -1;
    FHandle = handle;
    FActive = true;
    try {
        FThread = std::make_unique<TListenThread>(handle, &FStopFlag);
    } catch (...) {
        // A thread that cannot be created releases the server and undoes the state set above.
        FHandle = 0;
        live555_rtsp_uninit(handle);
        FBoundTunnelPort = -1;
        FActive = false;
        throw;
    }
}

void TAVRtspServer::Stop() {
    FActive = false;
    if (FHandle.load() == 0) {
        return;
    }
    __atomic_store_n(&FStopFlag, char{1}, __ATOMIC_RELEASE);
    // The loop notices the flag within a few tens of milliseconds; the server is released only after.
    FThread.reset();
    live555_rtsp_uninit(FHandle.exchange(0));
    FBoundTunnelPort = -1;
}

int TAVRtspServer::ClientCount() const {
    if (!live555_getClientCount) {
        return -1;
    }
    const std::uintptr_t handle = FHandle.load();
    // A handle released meanwhile counts as stopped.
    return handle == 0 ? 0 : std::max(0, live555_getClientCount(handle));
}

} // namespace quorvex
