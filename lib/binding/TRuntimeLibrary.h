// A shared library bound at run time: a file name and a list of entry points, bound all or none.
//
// Every run-time binding of the component library (FFmpeg and its companions, SDL2, libass, the RTSP
// library, the DVD layer) keeps its entry points in an X-macro list that spells an entry in one of three
// ways:
//   QV_ENTRY(name)                 required; the pointer `name` is bound to the export `name`
//   QV_ENTRY_OPTIONAL(name)        bound when the library has it, null otherwise
//   QV_ENTRY_AS(pointer, export)   required; the pointer has another name than the export
// A binding defines the three as QV_RUNTIME_ENTRY(pointer, "export", optional) around the include of its
// list to build the table its TRuntimeLibrary binds.
#pragma once

#include "binding/avlib.h"

#include <memory>
#include <span>
#include <string>
#include <utility>

namespace quorvex {

// One entry point: the pointer bound to it, the name it is exported under, and whether it may be missing.
struct RuntimeEntry {
    void** Address;
    const char* Symbol;
    bool Optional;
};

// One initialiser of an entry table, followed by a comma.
#define QV_RUNTIME_ENTRY(pointer, symbol, optional)                                                          \
    ::quorvex::RuntimeEntry{reinterpret_cast<void**>(&(pointer)), symbol, optional},

// Owns the handle of one loaded library and binds its entry table. Not synchronised: each binding
// serialises its loads and releases with a lock of its own. Objects of this type are meant to live for the
// whole process (the bindings release their libraries from exit-time finalisers).
class TRuntimeLibrary {
public:
    // published, when given, is the binding's exported handle variable; it mirrors the handle held here.
    TRuntimeLibrary(std::string fileName, std::span<const RuntimeEntry> entries,
                    TLibHandle* published = nullptr);
    TRuntimeLibrary(const TRuntimeLibrary&) = delete;
    TRuntimeLibrary& operator=(const TRuntimeLibrary&) = delete;
    ~TRuntimeLibrary();

    // Loads the file (MySafeLoadLibrary) and binds every entry unless loaded already. Throws "Can not load
    // <file>" or "Load <export> failed!"; after a throw nothing is bound and the file is released.
    void Load();
    // Resets every entry to null and closes the file. Never throws.
    void Unload() noexcept;

    bool Loaded() const noexcept { return FHandle != nullptr; }
    TLibHandle Handle() const noexcept { return FHandle.get(); }
    const std::string& FileName() const noexcept { return FFileName; }
    // The file the next Load opens; has no effect on a loaded library.
    void SetFileName(std::string fileName) { FFileName = std::move(fileName); }

private:
    struct HandleCloser {
        void operator()(void* handle) const noexcept;
    };

    void Publish() noexcept;
    void ResetEntries() noexcept;

    std::string FFileName;
    std::span<const RuntimeEntry> FEntries;
    TLibHandle* FPublished;
    std::unique_ptr<void, HandleCloser> FHandle;
};

} // namespace quorvex
