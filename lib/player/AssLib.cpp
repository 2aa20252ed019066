/*
 * Defines the libass entry-point slots and binds them once per process through a TRuntimeLibrary
 * that is never destroyed, all under one mutex. The first load failure is remembered so later
 * calls answer at once. The deleters release objects through the bound slots.
 */
#include "player/AssLib.h"

#include "binding/TRuntimeLibrary.h"
#include "player/AssEntryPoints.h"

#include <exception>
#include <mutex>

namespace quorvex {

#define QV_ENTRY(name) decltype(&::name) name = nullptr;
#include "player/entries/libass.inc"
#undef QV_ENTRY

namespace {

#define QV_ENTRY(name) QV_RUNTIME_ENTRY(name, #name, false)
const RuntimeEntry assEntries[] = {
#include "player/entries/libass.inc"
};
#undef QV_ENTRY

std::mutex& loadLock() {
    // Allocated and never freed, so the mutex is never destroyed, whatever order static
    // destruction runs in.
    static auto& m = *new std::mutex;
    return m;
}

// Guarded by loadLock; never released.
TRuntimeLibrary& assLibrary() {
    static auto& lib = *new TRuntimeLibrary("libass.so.9", assEntries);
    return lib;
}

std::string loadError; // guarded by loadLock: why the first load failed

} // namespace

bool LoadAssLib(std::string* error) {
    std::lock_guard<std::mutex> lock(loadLock());
    if (assLibrary().Loaded()) {
        return true;
    }
    if (!loadError.empty()) {
        // Tried before: the answer does not change while the process runs.
        if (error) {
            *error = loadError;
        }
        return false;
    }
    try {
        assLibrary().Load();
    } catch (const std::exception& e) {
        // A failed Load leaves Loaded() false, so this stored text is what makes later calls
        // return false without trying to load again.
        loadError = e.what();
        if (error) {
            *error = loadError;
        }
        return false;
    }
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
