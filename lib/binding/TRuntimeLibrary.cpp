/*
 * Loads a shared library with the dl API and binds a table of entry points into it, all or none,
 * mirroring the handle into an optional published variable.
 */
#include "binding/TRuntimeLibrary.h"

#include <dlfcn.h>

namespace quorvex {

void TRuntimeLibrary::HandleCloser::operator()(void* handle) const noexcept {
    dlclose(handle);
}

TRuntimeLibrary::TRuntimeLibrary(std::string fileName, std::span<const RuntimeEntry> entries,
                                 TLibHandle* published)
    : FFileName(std::move(fileName)), FEntries(entries), FPublished(published) {}

TRuntimeLibrary::~TRuntimeLibrary() {
    Unload();
}

void TRuntimeLibrary::Load() {
    if (FHandle) {
        return;
    }
    // The handle stays local until binding succeeds. If a required symbol throws, the entries
    // already set are cleared and the unique pointer closes the file on unwinding.
    std::unique_ptr<void, HandleCloser> handle(MySafeLoadLibrary(FFileName));
    try {
        for (const RuntimeEntry& entry : FEntries) {
            *entry.Address = entry.Optional ? dlsym(handle.get(), entry.Symbol)
                                            : SafeGetProcAddress(handle.get(), entry.Symbol);
        }
    } catch (...) {
        ResetEntries();
        throw;
    }
    FHandle = std::move(handle);
    Publish();
}

void TRuntimeLibrary::Unload() noexcept {
    if (!FHandle) {
        return;
    }
    // Entries are cleared before the file closes, so no bound pointer outlives the code it points
    // into.
    ResetEntries();
    FHandle.reset();
    Publish();
}

void TRuntimeLibrary::Publish() noexcept {
    if (FPublished) {
        *FPublished = FHandle.get();
    }
}

void TRuntimeLibrary::ResetEntries() noexcept {
    for (const RuntimeEntry& entry : FEntries) {
        *entry.Address = nullptr;
    }
}

} // namespace quorvex
