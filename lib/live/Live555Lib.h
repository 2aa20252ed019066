// Run-time binding of the RTSP streaming library (libqvlive555.so, ext/live555).
//
// LoadLiveLibs loads it by file name and binds the eleven entry points of live555.inc into pointers
// named like the entry points (and those of live555_optional.inc that the library has); the servers call them
// through these pointers. Loading is serialised; call from the main thread.
#pragma once

#include <string>

#include "qvlive555.h"

namespace quorvex {

// The library's file name; emptied when the component library ends.
extern std::string live555;
// Null while the library is not loaded.
extern void* LiveHandle;
extern bool LiveLoaded;
// Has no effect: nothing reads it. It stays in the binding's exported state so that applications that set
// it still build. The library is found like every run-time library (MySafeLoadLibrary): the file name in
// the working directory, then FFMPEG_DLL_PATH + name, then, with FFMPEG_DLL_PATH empty, the component
// library's own folder; set FFMPEG_DLL_PATH to load it from elsewhere.
extern std::string LIVE_DLL_PATH;

#define QV_ENTRY(name) extern decltype(&::name) name;
#include "live/live555.inc"
#undef QV_ENTRY

// Entry points a library may lack (an older build still loads): bound when present, null otherwise.
#define QV_ENTRY_OPTIONAL(name) extern decltype(&::name) name;
#include "live/live555_optional.inc"
#undef QV_ENTRY_OPTIONAL

// Loads and binds the library unless loaded. Throws "Can not load %s" or "Load %s failed!"; a library
// that cannot be bound completely is released again.
void LoadLiveLibs();
// Releases the library and resets every pointer. Never throws.
void UnloadLiveLibs();

} // namespace quorvex
