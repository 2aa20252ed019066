// A recording stand-in for the RTSP library: every call is appended to a log the tests read back through
// fake_live_log(). live555_live_onFrame takes and gives back one frame at once, as the real library does.
#include "qvlive555.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex logMutex;
std::string logText;
LiveEncoderCallback* callback = nullptr;
std::atomic<uintptr_t> nextHandle{100};
std::mutex loopMutex;
std::condition_variable loopCond;
bool liveReleased = false;
std::atomic<int32_t> clientCount{0};
std::atomic<int32_t> lastTunnelPort{-1};

void Log(const std::string& line) {
    std::lock_guard lock(logMutex);
    logText += line + "\n";
}

} // namespace

// A copy of the whole log, taken under the log's lock; each reading thread has its own, valid until that
// thread's next call.
FAKE_EXPORT const char* fake_live_log() {
    thread_local std::string copy;
    std::lock_guard lock(logMutex);
    copy = logText;
    return copy.c_str();
}

FAKE_EXPORT LiveEncoderCallback* fake_live_callback() {
    return callback;
}

FAKE_EXPORT void fake_live_set_clients(int32_t n) {
    clientCount = n;
}

FAKE_EXPORT uintptr_t live555_rtsp_init(uint16_t port, int32_t tunnelPort, int32_t auth, const char* path) {
    Log("rtsp_init " + std::to_string(port) + " " + std::to_string(tunnelPort) + " " + std::to_string(auth) +
        " " + path);
    lastTunnelPort = tunnelPort == 0 ? 40000 : tunnelPort;
    return std::strcmp(path, "fail") == 0 ? 0 : nextHandle++;
}

FAKE_EXPORT void live555_rtsp_uninit(uintptr_t h) {
    Log("rtsp_uninit " + std::to_string(h));
}

FAKE_EXPORT void live555_rtsp_addUser(uintptr_t h, const char* user, const char*) {
    Log("rtsp_addUser " + std::to_string(h) + " " + user);
}

FAKE_EXPORT void live555_rtsp_getUrlPrefix(uintptr_t, char* buffer, int32_t size) {
    std::snprintf(buffer, static_cast<std::size_t>(size), "rtsp://fake:1/");
}

FAKE_EXPORT void live555_rtsp_start(uintptr_t h, const volatile char* stop) {
    Log("rtsp_start " + std::to_string(h));
    while (__atomic_load_n(const_cast<const char*>(stop), __ATOMIC_ACQUIRE) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Log("rtsp_loop_end " + std::to_string(h));
}

FAKE_EXPORT uintptr_t live555_live_init(int32_t mask, uint16_t port, int32_t tunnelPort, int32_t auth,
                                        LiveEncoderCallback* cb, const char* name) {
    Log("live_init " + std::to_string(mask) + " " + std::to_string(port) + " " + std::to_string(tunnelPort) +
        " " + std::to_string(auth) + " " + name);
    if (std::strcmp(name, "fail") == 0) {
        return 0;
    }
    callback = cb;
    lastTunnelPort = tunnelPort == 0 ? 40000 : tunnelPort;
    std::lock_guard lock(loopMutex);
    liveReleased = false;
    return nextHandle++;
}

FAKE_EXPORT void live555_live_uninit(uintptr_t h) {
    Log("live_uninit " + std::to_string(h));
    std::lock_guard lock(loopMutex);
    liveReleased = true;
    loopCond.notify_all();
}

FAKE_EXPORT void live555_live_addUser(uintptr_t h, const char* user, const char*) {
    Log("live_addUser " + std::to_string(h) + " " + user);
}

FAKE_EXPORT void live555_live_getUrl(uintptr_t h, char* buffer, int32_t size) {
    // Longer than any buffer: the component must keep what fits, NUL-terminated.
    std::string text = "rtsp://fake/" + std::to_string(h) + "/" + std::string(400, 'x');
    std::strncpy(buffer, text.c_str(), static_cast<std::size_t>(size) - 1);
    buffer[size - 1] = '\0';
}

FAKE_EXPORT void live555_live_start(uintptr_t h) {
    Log("live_start " + std::to_string(h));
    std::unique_lock lock(loopMutex);
    loopCond.wait(lock, [] { return liveReleased; });
}

FAKE_EXPORT void live555_live_onFrame(uintptr_t h, int32_t video) {
    Log("live_onFrame " + std::to_string(h) + " " + std::to_string(video));
    void* pkt = nullptr;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    int64_t pts = 0;
    int32_t duration = 0;
    int32_t active = callback->GetFrame(callback->arg, video, &pkt, &data, &size, &pts, &duration);
    Log("got " + std::to_string(active) + " " + std::to_string(size));
    if (pkt) {
        callback->ReleaseFrame(callback->arg, video, pkt);
    }
}

// Queries, not logged. A library of an older build has neither of these (the same source built with
// QV_FAKE_OLD_LIBRARY).
#ifndef QV_FAKE_OLD_LIBRARY
FAKE_EXPORT int32_t live555_getTunnelPort(uintptr_t h) {
    return h != 0 ? lastTunnelPort.load() : -1;
}

FAKE_EXPORT int32_t live555_getClientCount(uintptr_t h) {
    return h != 0 ? clientCount.load() : -1;
}
#endif
