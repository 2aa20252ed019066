/*
 * Defines the streaming library's entry-point pointers and loads or releases the library under one
 * mutex. The X-macros expand live555.inc and live555_optional.inc twice: first into null pointer
 * definitions, then into a table that pairs each pointer with its name and optional flag. A single
 * TRuntimeLibrary binds that table on Load and resets it on Unload.
 */
#include "live/Live555Lib.h"

#include "binding/TRuntimeLibrary.h"

#include <mutex>

namespace quorvex {

std::string live555 = "libqvlive555.so";
void* LiveHandle = nullptr;
bool LiveLoaded = false;
std::string LIVE_DLL_PATH;

#define QV_ENTRY(name) decltype(&::name) name = nullptr;
#define QV_ENTRY_OPTIONAL(name) decltype(&::name) name = nullptr;
#include "live/live555.inc"
#include "live/live555_optional.inc"
#undef QV_ENTRY
#undef QV_ENTRY_OPTIONAL

namespace {

#define QV_ENTRY(name) QV_RUNTIME_ENTRY(name, #name, false)
#define QV_ENTRY_OPTIONAL(name) QV_RUNTIME_ENTRY(name, #name, true)
const RuntimeEntry liveEntries[] = {
#include "live/live555.inc"
#include "live/live555_optional.inc"
};
#undef QV_ENTRY
#undef QV_ENTRY_OPTIONAL

std::mutex& liveLoaderMutex() {
    // The mutex is allocated and never destroyed, so it still exists when the finaliser below
    // locks it during static destruction.
    static auto& m = *new std::mutex;
    return m;
}

// The file name is taken from live555 at every load.
TRuntimeLibrary& liveLibrary() {
    static auto& lib = *new TRuntimeLibrary(std::string(), liveEntries, &LiveHandle);
    return lib;
}

void releaseLocked() {
    liveLibrary().Unload();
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
    if (liveLibrary().Loaded()) {
        return;
    }
    // The name is read at each load, so a change to live555 before a later load takes effect.
    liveLibrary().SetFileName(live555);
    liveLibrary().Load();
    LiveLoaded = true;
}

void UnloadLiveLibs() {
    std::lock_guard lock(liveLoaderMutex());
    releaseLocked();
}

} // namespace quorvex
