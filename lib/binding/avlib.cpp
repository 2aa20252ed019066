#include "binding/avlib.h"

#include "binding/EntryPoints.h"
#include "binding/LogCallback.h"
#include "binding/TRuntimeLibrary.h"
#include "platform/Exception.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <mutex>
#include <span>
#include <vector>

namespace quorvex {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// Each entry becomes a null pointer typed exactly like the FFmpeg function it stands for. The
// warning is silenced because decltype of a deprecated function would otherwise warn.
#define QV_ENTRY(name) decltype(&::name) name = nullptr;
#define QV_ENTRY_AS(slot, symbol) decltype(&::symbol) slot = nullptr;
#include "binding/entries/avutil.inc"
#include "binding/entries/swresample.inc"
#include "binding/entries/swscale.inc"
#include "binding/entries/avcodec.inc"
#include "binding/entries/avformat.inc"
#include "binding/entries/ffshim.inc"
#include "binding/entries/avfilter.inc"
#include "binding/entries/avdevice.inc"
#include "binding/entries/engine.inc"
#undef QV_ENTRY
#undef QV_ENTRY_AS
#pragma GCC diagnostic pop

std::string FFMPEG_DLL_PATH;

TLibHandle AVUtilHandle = nullptr;
TLibHandle AVResampleHandle = nullptr;
TLibHandle AVScaleHandle = nullptr;
TLibHandle AVCodecHandle = nullptr;
TLibHandle AVFormatHandle = nullptr;
TLibHandle FFShimHandle = nullptr;
TLibHandle AVFilterHandle = nullptr;
TLibHandle AVDeviceHandle = nullptr;
TLibHandle FFToolsHandle = nullptr;

bool AVLoaded = false;

namespace {

// Second expansion of the same lists: each entry becomes a RuntimeEntry naming its slot and its
// symbol, so the slots and the tables cannot drift apart.
#define QV_ENTRY(name) QV_RUNTIME_ENTRY(name, #name, false)
#define QV_ENTRY_AS(slot, symbol) QV_RUNTIME_ENTRY(slot, #symbol, false)
const RuntimeEntry avutilEntries[] = {
#include "binding/entries/avutil.inc"
};
const RuntimeEntry swresampleEntries[] = {
#include "binding/entries/swresample.inc"
};
const RuntimeEntry swscaleEntries[] = {
#include "binding/entries/swscale.inc"
};
const RuntimeEntry avcodecEntries[] = {
#include "binding/entries/avcodec.inc"
};
const RuntimeEntry avformatEntries[] = {
#include "binding/entries/avformat.inc"
};
const RuntimeEntry ffshimEntries[] = {
#include "binding/entries/ffshim.inc"
};
const RuntimeEntry avfilterEntries[] = {
#include "binding/entries/avfilter.inc"
};
const RuntimeEntry avdeviceEntries[] = {
#include "binding/entries/avdevice.inc"
};
const RuntimeEntry engineEntries[] = {
#include "binding/entries/engine.inc"
};
#undef QV_ENTRY
#undef QV_ENTRY_AS

// Builds the versioned file name, e.g. soName("libavutil", 59) gives "libavutil.so.59".
std::string soName(const char* stem, int major) {
    return std::string(stem) + ".so." + std::to_string(major);
}

// One loadable library: its binding fills the slots and publishes the dlopen handle through
// handle, whose address also identifies the record in libraryByHandle.
struct Library {
    Library(std::string fileName, TLibHandle* published, std::span<const RuntimeEntry> entries,
            unsigned (**versionQuery)(), int major)
        : binding(std::move(fileName), entries, published), handle(published), version(versionQuery),
          headerMajor(major) {}

    TRuntimeLibrary binding;
    TLibHandle* handle;
    // Run-time version query (one of the entries) and the major version of the headers built against;
    // null for the project's own libraries, which are built with this library.
    unsigned (**version)();
    int headerMajor;
};

// In load order. The shim follows the format library it extends. Like every process-wide object of the
// loader, never destroyed: the finaliser below still needs it while static objects are torn down.
std::deque<Library>& libraries() {
    // A deque is used because emplace_back keeps references to earlier elements valid, and Library
    // records are handed out by reference.
    static auto& list = []() -> std::deque<Library>& {
        auto& l = *new std::deque<Library>;
        l.emplace_back(soName("libavutil", LIBAVUTIL_VERSION_MAJOR), &AVUtilHandle, avutilEntries,
                       &avutil_version, LIBAVUTIL_VERSION_MAJOR);
        l.emplace_back(soName("libswresample", LIBSWRESAMPLE_VERSION_MAJOR), &AVResampleHandle,
                       swresampleEntries, &swresample_version, LIBSWRESAMPLE_VERSION_MAJOR);
        l.emplace_back(soName("libswscale", LIBSWSCALE_VERSION_MAJOR), &AVScaleHandle, swscaleEntries,
                       &swscale_version, LIBSWSCALE_VERSION_MAJOR);
        l.emplace_back(soName("libavcodec", LIBAVCODEC_VERSION_MAJOR), &AVCodecHandle, avcodecEntries,
                       &avcodec_version, LIBAVCODEC_VERSION_MAJOR);
        l.emplace_back(soName("libavformat", LIBAVFORMAT_VERSION_MAJOR), &AVFormatHandle, avformatEntries,
                       &avformat_version, LIBAVFORMAT_VERSION_MAJOR);
        l.emplace_back("libqvffshim.so", &FFShimHandle, ffshimEntries, nullptr, 0);
        l.emplace_back(soName("libavfilter", LIBAVFILTER_VERSION_MAJOR), &AVFilterHandle, avfilterEntries,
                       &avfilter_version, LIBAVFILTER_VERSION_MAJOR);
        l.emplace_back(soName("libavdevice", LIBAVDEVICE_VERSION_MAJOR), &AVDeviceHandle, avdeviceEntries,
                       &avdevice_version, LIBAVDEVICE_VERSION_MAJOR);
        return l;
    }();
    return list;
}

Library& engineLibrary() {
    // Kept out of the list so LoadTools and UnloadTools can handle the engine on its own.
    static auto& engine = *new Library("libqvengine.so", &FFToolsHandle, engineEntries, nullptr, 0);
    return engine;
}

// Unknown handles fall through to the engine record.
Library& libraryByHandle(TLibHandle* handle) {
    for (Library& lib : libraries()) {
        if (lib.handle == handle) {
            return lib;
        }
    }
    return engineLibrary();
}

// Serialises loading and unloading; recursive because LoadLibs calls LoadTools.
std::recursive_mutex& loaderMutex() {
    static auto& m = *new std::recursive_mutex;
    return m;
}

// Records added by other units; they are replayed into FFmpeg by registerRecords. They have a
// mutex of their own, so the Add functions never need the loader mutex.
struct StartupRecords {
    std::vector<const URLProtocol*> protocols;
    std::vector<const AVInputFormat*> inputFormats;
    std::vector<const AVOutputFormat*> outputFormats;
};

StartupRecords& startupRecords() {
    static auto& records = *new StartupRecords;
    return records;
}

std::mutex& startupMutex() {
    static auto& m = *new std::mutex;
    return m;
}

// Ignores null and any pointer already present (linear search), so the replay order is the order
// of first addition.
template <class T> void addOnce(std::vector<const T*>& list, const T* record) {
    if (record && std::find(list.begin(), list.end(), record) == list.end()) {
        list.push_back(record);
    }
}

// Loads and binds one library unless it is loaded. A library that cannot be bound completely, or whose
// major version differs from the headers', is released again before the exception leaves.
void load(Library& lib) {
    // Makes LoadLibs repeatable: only libraries still unloaded are touched.
    if (lib.binding.Loaded()) {
        return;
    }
    lib.binding.Load();
    if (lib.version) {
        // FFmpeg packs the major version above bit 16, e.g. 59<<16 | 39<<8 | 100 yields 59.
        int runtimeMajor = static_cast<int>((*lib.version)() >> 16);
        if (runtimeMajor != lib.headerMajor) {
            // Unload before throwing, so no slot keeps a pointer into a library that the build
            // does not accept.
            lib.binding.Unload();
            throw Exception("Library " + lib.binding.FileName() + " has major version " +
                            std::to_string(runtimeMajor) + ", but this build needs major version " +
                            std::to_string(lib.headerMajor));
        }
    }
}

// Runs with the loader mutex held and then takes the startup mutex; the Add functions take only
// the latter, so the lock order cannot invert. The log callback is installed before network and
// device initialisation, so messages from those calls already reach LogCallback.
void registerRecords() {
    av_log_set_flags(AV_LOG_SKIP_REPEATED);
    av_log_set_callback(LogCallback);
    avformat_network_init();
    avdevice_register_all();
    std::lock_guard lock(startupMutex());
    StartupRecords& records = startupRecords();
    for (const URLProtocol* p : records.protocols) {
        ffurl_register_protocol(p);
    }
    for (const AVInputFormat* f : records.inputFormats) {
        av_register_input_format(f);
    }
    for (const AVOutputFormat* f : records.outputFormats) {
        av_register_output_format(f);
    }
}

// Releases everything when the component library is unloaded.
struct Finaliser {
    Finaliser(const Finaliser&) = delete;
    Finaliser& operator=(const Finaliser&) = delete;
    Finaliser() = default;
    // Runs when static objects are destroyed, which is why everything it reaches is leaked rather
    // than static.
    ~Finaliser() {
        UnloadLibs();
        FFMPEG_DLL_PATH.clear();
    }
};
Finaliser finaliser;

// The folder of the component library itself. The ordinary search looks there through the library's run
// path, but only when the library itself calls dlopen; a sanitizer runtime that intercepts dlopen becomes
// the caller, so the folder is also tried explicitly.
std::string ownFolder() {
    Dl_info info{};
    // dladdr on a function of this library yields this library's own file name.
    if (dladdr(reinterpret_cast<void*>(&MySafeLoadLibrary), &info) && info.dli_fname) {
        std::error_code ec;
        std::filesystem::path path = std::filesystem::canonical(info.dli_fname, ec);
        if (!ec) {
            return path.parent_path().string();
        }
    }
    return {};
}

} // namespace

// Three attempts in turn: the exact file when it exists, the prefixed name, then this library's
// own folder.
TLibHandle MySafeLoadLibrary(const std::string& fileName) {
    struct stat info {};
    if (!fileName.empty() && ::stat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        std::error_code ec;
        std::filesystem::path path = std::filesystem::absolute(fileName, ec);
        if (!ec) {
            // RTLD_NOW resolves every symbol at once, so a missing dependency fails here instead
            // of at first call; RTLD_NODELETE keeps the code mapped after dlclose.
            if (TLibHandle h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
                return h;
            }
        }
    }
    // With an empty prefix this is the bare name, which dlopen resolves through its ordinary
    // search.
    std::string prefixed = FFMPEG_DLL_PATH + fileName;
    if (TLibHandle h = dlopen(prefixed.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
        return h;
    }
    // Only a bare name with no prefix gets the own-folder attempt; any name with a slash or any
    // explicit prefix skips it.
    if (FFMPEG_DLL_PATH.empty() && fileName.find('/') == std::string::npos) {
        std::string folder = ownFolder();
        if (!folder.empty()) {
            std::string beside = folder + "/" + fileName;
            if (TLibHandle h = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
                return h;
            }
        }
    }
    // The message names the prefixed attempt, not the own-folder one.
    throw Exception("Can not load " + prefixed);
}

void* SafeGetProcAddress(TLibHandle handle, const std::string& name) {
    // A null handle counts as a missing entry instead of being passed to dlsym.
    void* address = handle ? dlsym(handle, name.c_str()) : nullptr;
    if (!address) {
        throw Exception("Load " + name + " failed!");
    }
    return address;
}

// An exception from any library propagates after the earlier ones stay loaded; a later call skips
// those and retries the rest.
void LoadLibs() {
    std::lock_guard lock(loaderMutex());
    for (Library& lib : libraries()) {
        load(lib);
    }
    LoadTools();
    // Registration happens once per load cycle; UnloadLibs clears the flag so the next cycle
    // registers again.
    if (!AVLoaded) {
        registerRecords();
        AVLoaded = true;
    }
}

void LoadTools() {
    std::lock_guard lock(loaderMutex());
    load(engineLibrary());
}

void UnloadTools() {
    std::lock_guard lock(loaderMutex());
    engineLibrary().binding.Unload();
}

void UnloadLibs() {
    std::lock_guard lock(loaderMutex());
    // The callback points into this library, so FFmpeg is switched back first; the checks let this
    // run when nothing was ever loaded, as from the finaliser.
    if (AVUtilHandle && av_log_set_callback && av_log_default_callback) {
        av_log_set_callback(av_log_default_callback);
    }
    for (TLibHandle* handle : {&AVCodecHandle, &AVDeviceHandle, &FFShimHandle, &AVFormatHandle,
                               &AVScaleHandle, &AVFilterHandle, &AVResampleHandle, &AVUtilHandle}) {
        // Network teardown needs the format library, so it runs just before that library is
        // released.
        if (handle == &AVFormatHandle && AVFormatHandle && avformat_network_deinit) {
            avformat_network_deinit();
        }
        libraryByHandle(handle).binding.Unload();
    }
    // The engine goes last, after every FFmpeg library.
    UnloadTools();
    AVLoaded = false;
}

// Takes effect only at the next first complete load; a record added while the libraries are loaded
// is not registered now.
void AddStartupProtocol(const URLProtocol* protocol) {
    std::lock_guard lock(startupMutex());
    addOnce(startupRecords().protocols, protocol);
}

void AddStartupInputFormat(const AVInputFormat* format) {
    std::lock_guard lock(startupMutex());
    addOnce(startupRecords().inputFormats, format);
}

void AddStartupOutputFormat(const AVOutputFormat* format) {
    std::lock_guard lock(startupMutex());
    addOnce(startupRecords().outputFormats, format);
}

} // namespace quorvex
