#include "live/Live555Lib.h"

#include "binding/avlib.h"

#include <dlfcn.h>
#include <mutex>

namespace quorvex {

std::string live555 = "libqvlive555.so";
void* LiveHandle = nullptr;
bool LiveLoaded = false;
std::string LIVE_DLL_PATH;

#define QV_ENTRY(name) decltype(&::name) name = nullptr;
#include "live/live555.inc"
#undef QV_ENTRY
#define QV_OPTIONAL_ENTRY(name) decltype(&::name) name = nullptr;
#include "live/live555_optional.inc"
#undef QV_OPTIONAL_ENTRY

namespace {

std::mutex& liveLoaderMutex() {
    static auto* m = new std::mutex;
    return *m;
}

void resetEntries() {
#define QV_ENTRY(name) name = nullptr;
#include "live/live555.inc"
#undef QV_ENTRY
#define QV_OPTIONAL_ENTRY(name) name = nullptr;
#include "live/live555_optional.inc"
#undef QV_OPTIONAL_ENTRY
}

void releaseLocked() {
    resetEntries();
    if (LiveHandle) {
        dlclose(LiveHandle);
        LiveHandle = nullptr;
    }
    LiveLoaded = false;
}

struct LiveLibFinaliser {
    LiveLibFinaliser() = default;
    LiveLibFinaliser(const LiveLibFinaliser&) = delete;
    LiveLibFinaliser& operator=(const LiveLibFinaliser&) = delete;
    ~LiveLibFinaliser() {
        UnloadLiveLibs();
        live555.clear();
        LIVE_DLL_PATH.clear();
    }
};
LiveLibFinaliser liveLibFinaliser;

} // namespace

void LoadLiveLibs() {
    std::lock_guard lock(liveLoaderMutex());
    if (LiveHandle) {
        return;
    }
    LiveHandle = MySafeLoadLibrary(live555);
    try {
#define QV_ENTRY(name) name = reinterpret_cast<decltype(name)>(SafeGetProcAddress(LiveHandle, #name));
#include "live/live555.inc"
#undef QV_ENTRY
    } catch (...) {
        releaseLocked();
        throw;
    }
#define QV_OPTIONAL_ENTRY(name) name = reinterpret_cast<decltype(name)>(dlsym(LiveHandle, #name));
#include "live/live555_optional.inc"
#undef QV_OPTIONAL_ENTRY
    LiveLoaded = true;
}

void UnloadLiveLibs() {
    std::lock_guard lock(liveLoaderMutex());
    releaseLocked();
}

} // namespace quorvex
