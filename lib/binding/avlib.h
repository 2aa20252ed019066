// Run-time binding of FFmpeg, the FFmpeg shim and the command-line engine.
//
// The component library never links these libraries. LoadLibs loads them by file name, binds every entry
// point of entries/*.inc into the table of EntryPoints.h, and on the first complete load installs the log
// callback, initialises FFmpeg's network layer and devices and registers this library's URL protocols and
// formats. All functions are safe to call from any thread; the main thread normally calls them first.
#pragma once

#include <string>

struct AVInputFormat;
struct AVOutputFormat;
struct URLProtocol;

namespace quorvex {

using TLibHandle = void*;

// Prefix for the second load attempt of every library: put in front of the file name unchanged, so a
// non-empty value must end with '/'. Set it before the first component is created.
extern std::string FFMPEG_DLL_PATH;

// One handle per library; null while not loaded.
extern TLibHandle AVUtilHandle;
extern TLibHandle AVResampleHandle;
extern TLibHandle AVScaleHandle;
extern TLibHandle AVCodecHandle;
extern TLibHandle AVFormatHandle;
extern TLibHandle FFShimHandle;
extern TLibHandle AVFilterHandle;
extern TLibHandle AVDeviceHandle;
extern TLibHandle FFToolsHandle;

// True once the one-time registration of LoadLibs has run; reset by UnloadLibs.
extern bool AVLoaded;

// Loads and binds whatever is not loaded yet, then performs the one-time registration. Throws Exception
// "Can not load <name>" for a library that cannot be loaded, "Load <entry> failed!" for a missing entry
// point, and a version message when a library's major version differs from the headers'. A library that
// fails to bind completely is released again, so the table is never left half-bound and a later call
// reports the same error.
void LoadLibs();
// Releases every loaded library (the engine too). Never throws.
void UnloadLibs();
// Loads and binds the engine library if it is not loaded. Throws like LoadLibs.
void LoadTools();
// Releases the engine library and resets its entry points.
void UnloadTools();

// Loads a shared library: fileName itself when such a file exists (relative to the working directory),
// otherwise FFMPEG_DLL_PATH + fileName through the loader's ordinary search. Throws "Can not load %s".
TLibHandle MySafeLoadLibrary(const std::string& fileName);
// The address of an export; throws "Load %s failed!" when it is missing.
void* SafeGetProcAddress(TLibHandle handle, const std::string& name);

// Records registered with FFmpeg by every first complete LoadLibs, in the order added. The units that own
// them add them when they start; adding the same record twice keeps one.
void AddStartupProtocol(const URLProtocol* protocol);
void AddStartupInputFormat(const AVInputFormat* format);
void AddStartupOutputFormat(const AVOutputFormat* format);

} // namespace quorvex
