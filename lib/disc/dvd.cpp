#include "disc/dvd.h"

#include <dlfcn.h>

#include <mutex>

namespace quorvex {

#define QV_ENTRY(name) decltype(&::name) name = nullptr;
#include "disc/entries/dvdnav.inc"
#undef QV_ENTRY

TLibHandle DVDNavHandle = nullptr;

namespace {

struct Slot {
    void** address;
    const char* symbol;
};

#define QV_ENTRY(name) Slot{reinterpret_cast<void**>(&name), #name},
const Slot dvdSlots[] = {
#include "disc/entries/dvdnav.inc"
};
#undef QV_ENTRY

std::mutex& dvdMutex() {
    static auto& m = *new std::mutex;
    return m;
}

void releaseLayer() {
    for (const Slot& slot : dvdSlots) {
        *slot.address = nullptr;
    }
    if (DVDNavHandle) {
        dlclose(DVDNavHandle);
        DVDNavHandle = nullptr;
    }
}

struct Finaliser {
    Finaliser(const Finaliser&) = delete;
    Finaliser& operator=(const Finaliser&) = delete;
    Finaliser() = default;
    ~Finaliser() { UnloadDVDLib(); }
};
Finaliser finaliser;

} // namespace

void LoadDVDLib() {
    LoadLibs();
    std::lock_guard lock(dvdMutex());
    if (DVDNavHandle) {
        return;
    }
    DVDNavHandle = MySafeLoadLibrary("libqvdvdnav.so");
    try {
        for (const Slot& slot : dvdSlots) {
            *slot.address = SafeGetProcAddress(DVDNavHandle, slot.symbol);
        }
    } catch (...) {
        releaseLayer();
        throw;
    }
}

void UnloadDVDLib() {
    {
        std::lock_guard lock(dvdMutex());
        releaseLayer();
    }
    UnloadLibs();
}

} // namespace quorvex
