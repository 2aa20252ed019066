#include "live/TAVRtspServer.h"

#include "live/Live555Lib.h"
#include "live/TListenThread.h"
#include "platform/Exception.h"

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
        Stop();
    } catch (...) {
    }
}

void TAVRtspServer::SetActive(bool value) {
    if (value == FActive) {
        return;
    }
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
    if (FHandle != 0) {
        return;
    }
    if (!live555_rtsp_init) {
        LoadLiveLibs();
    }
    FStopFlag = 0;
    const int auth = FAccessControls->Count() > 0 ? 1 : 0;
    FHandle = live555_rtsp_init(static_cast<std::uint16_t>(FPort & 0xFFFF), FTunnelPort, auth,
                                FMediaPath.c_str());
    if (FHandle == 0) {
        throw Exception("Can not init live555");
    }
    for (int i = 0; i < FAccessControls->Count(); ++i) {
        const TAccessControlItem* item = FAccessControls->GetItem(i);
        live555_rtsp_addUser(FHandle, item->UserName().c_str(), item->Password().c_str());
    }
    std::memset(FUrlBuffer, 0, sizeof(FUrlBuffer));
    live555_rtsp_getUrlPrefix(FHandle, FUrlBuffer, static_cast<std::int32_t>(sizeof(FUrlBuffer)));
    FUrlPrefix.assign(FUrlBuffer, strnlen(FUrlBuffer, sizeof(FUrlBuffer)));
    FActive = true;
    try {
        FThread = std::make_unique<TListenThread>(FHandle, reinterpret_cast<const volatile char*>(&FStopFlag));
    } catch (...) {
        live555_rtsp_uninit(FHandle);
        FHandle = 0;
        FActive = false;
        throw;
    }
}

void TAVRtspServer::Stop() {
    FActive = false;
    if (FHandle == 0) {
        return;
    }
    __atomic_store_n(&FStopFlag, static_cast<char16_t>(1), __ATOMIC_RELEASE);
    // The loop notices the flag within a few tens of milliseconds; the server is released only after.
    FThread.reset();
    live555_rtsp_uninit(FHandle);
    FHandle = 0;
}

} // namespace quorvex
