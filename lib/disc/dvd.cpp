/*
 * Defines the layer's entry-point pointers and binds them through one lazily made runtime library;
 * a shared mutex serialises loads and unloads, and a file-scope object unloads at static
 * destruction.
 */
#include "disc/dvd.h"

#include "binding/TRuntimeLibrary.h"

#include <mutex>

namespace quorvex {

// Each list entry becomes a null pointer of the matching C function's type.
#define QV_ENTRY(name) decltype(&::name) name = nullptr;
#include "disc/entries/dvdnav.inc"
#undef QV_ENTRY

TLibHandle DVDNavHandle = nullptr;

namespace {

#define QV_ENTRY(name) QV_RUNTIME_ENTRY(name, #name, false)
const RuntimeEntry dvdEntries[] = {
#include "disc/entries/dvdnav.inc"
};
#undef QV_ENTRY

// Never freed, so the mutex and library still exist when the finaliser runs during static
// destruction.
std::mutex& dvdMutex() {
    static auto& m = *new std::mutex;
    return m;
}

TRuntimeLibrary& dvdLibrary() {
    static auto& lib = *new TRuntimeLibrary("libqvdvdnav.so", dvdEntries, &DVDNavHandle);
    return lib;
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
    dvdLibrary().Load();
}

void UnloadDVDLib() {
    {
        std::lock_guard lock(dvdMutex());
        dvdLibrary().Unload();
    }
    UnloadLibs();
}

} // namespace quorvex
