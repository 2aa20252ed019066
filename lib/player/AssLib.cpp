#include "player/AssLib.h"

#include "binding/avlib.h"
#include "player/AssEntryPoints.h"

#include <dlfcn.h>

#include <exception>
#include <mutex>

namespace quorvex {

#define QV_ENTRY(name) decltype(&::name) name = nullptr;
#include "player/entries/libass.inc"
#undef QV_ENTRY

namespace {

struct Slot {
    void** address;
    const char* symbol;
};

#define QV_ENTRY(name) Slot{reinterpret_cast<void**>(&name), #name},
const Slot assSlots[] = {
#include "player/entries/libass.inc"
};
#undef QV_ENTRY

std::mutex& loadLock() {
    static std::mutex m;
    return m;
}

TLibHandle assHandle = nullptr; // guarded by loadLock; never released
std::string loadError;          // guarded by loadLock: why the first load failed

} // namespace

bool LoadAssLib(std::string* error) {
    std::lock_guard<std::mutex> lock(loadLock());
    if (assHandle) {
        return true;
    }
    if (!loadError.empty()) {
        // Tried before: the answer does not change while the process runs.
        if (error) {
            *error = loadError;
        }
        return false;
    }
    TLibHandle handle = nullptr;
    try {
        handle = MySafeLoadLibrary("libass.so.9");
        for (const Slot& s : assSlots) {
            *s.address = SafeGetProcAddress(handle, s.symbol);
        }
    } catch (const std::exception& e) {
        for (const Slot& s : assSlots) {
            *s.address = nullptr;
        }
        if (handle) {
            dlclose(handle);
        }
        loadError = e.what();
        if (error) {
            *error = loadError;
        }
        return false;
    }
    assHandle = handle;
    return true;
}

void TAssLibraryDeleter::operator()(ass_library* library) const noexcept {
    ass_library_done(library);
}

void TAssRendererDeleter::operator()(ass_renderer* renderer) const noexcept {
    ass_renderer_done(renderer);
}

void TAssTrackDeleter::operator()(ass_track* track) const noexcept {
    ass_free_track(track);
}

} // namespace quorvex
