#include "binding/avlib.h"

#include "binding/EntryPoints.h"
#include "binding/LogCallback.h"
#include "platform/Exception.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <mutex>
#include <span>
#include <vector>

namespace quorvex {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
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

struct Slot {
    void** address;
    const char* symbol;
};

#define QV_ENTRY(name) Slot{reinterpret_cast<void**>(&name), #name},
#define QV_ENTRY_AS(slot, symbol) Slot{reinterpret_cast<void**>(&slot), #symbol},
const Slot avutilSlots[] = {
#include "binding/entries/avutil.inc"
};
const Slot swresampleSlots[] = {
#include "binding/entries/swresample.inc"
};
const Slot swscaleSlots[] = {
#include "binding/entries/swscale.inc"
};
const Slot avcodecSlots[] = {
#include "binding/entries/avcodec.inc"
};
const Slot avformatSlots[] = {
#include "binding/entries/avformat.inc"
};
const Slot ffshimSlots[] = {
#include "binding/entries/ffshim.inc"
};
const Slot avfilterSlots[] = {
#include "binding/entries/avfilter.inc"
};
const Slot avdeviceSlots[] = {
#include "binding/entries/avdevice.inc"
};
const Slot engineSlots[] = {
#include "binding/entries/engine.inc"
};
#undef QV_ENTRY
#undef QV_ENTRY_AS

std::string soName(const char* stem, int major) {
    return std::string(stem) + ".so." + std::to_string(major);
}

struct Library {
    std::string fileName;
    TLibHandle* handle;
    std::span<const Slot> slots;
    // Run-time version query (one of the slots) and the major version of the headers built against;
    // null for the project's own libraries, which are built with this library.
    unsigned (**version)();
    int headerMajor;
};

// In load order. The shim follows the format library it extends. Like every process-wide object of the
// loader, never destroyed: the finaliser below still needs it while static objects are torn down.
std::vector<Library>& libraries() {
    static auto& list = *new std::vector<Library>{
        {soName("libavutil", LIBAVUTIL_VERSION_MAJOR), &AVUtilHandle, avutilSlots, &avutil_version,
         LIBAVUTIL_VERSION_MAJOR},
        {soName("libswresample", LIBSWRESAMPLE_VERSION_MAJOR), &AVResampleHandle, swresampleSlots,
         &swresample_version, LIBSWRESAMPLE_VERSION_MAJOR},
        {soName("libswscale", LIBSWSCALE_VERSION_MAJOR), &AVScaleHandle, swscaleSlots, &swscale_version,
         LIBSWSCALE_VERSION_MAJOR},
        {soName("libavcodec", LIBAVCODEC_VERSION_MAJOR), &AVCodecHandle, avcodecSlots, &avcodec_version,
         LIBAVCODEC_VERSION_MAJOR},
        {soName("libavformat", LIBAVFORMAT_VERSION_MAJOR), &AVFormatHandle, avformatSlots, &avformat_version,
         LIBAVFORMAT_VERSION_MAJOR},
        {"libqvffshim.so", &FFShimHandle, ffshimSlots, nullptr, 0},
        {soName("libavfilter", LIBAVFILTER_VERSION_MAJOR), &AVFilterHandle, avfilterSlots, &avfilter_version,
         LIBAVFILTER_VERSION_MAJOR},
        {soName("libavdevice", LIBAVDEVICE_VERSION_MAJOR), &AVDeviceHandle, avdeviceSlots, &avdevice_version,
         LIBAVDEVICE_VERSION_MAJOR},
    };
    return list;
}

Library& engineLibrary() {
    static auto& engine = *new Library{"libqvengine.so", &FFToolsHandle, engineSlots, nullptr, 0};
    return engine;
}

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

template <class T> void addOnce(std::vector<const T*>& list, const T* record) {
    if (record && std::find(list.begin(), list.end(), record) == list.end()) {
        list.push_back(record);
    }
}

void resetSlots(const Library& lib) {
    for (const Slot& slot : lib.slots) {
        *slot.address = nullptr;
    }
}

void release(Library& lib) {
    if (!*lib.handle) {
        return;
    }
    resetSlots(lib);
    dlclose(*lib.handle);
    *lib.handle = nullptr;
}

// Loads and binds one library unless it is loaded. A library that cannot be bound completely, or whose
// major version differs from the headers', is released again before the exception leaves.
void load(Library& lib) {
    if (*lib.handle) {
        return;
    }
    *lib.handle = MySafeLoadLibrary(lib.fileName);
    try {
        for (const Slot& slot : lib.slots) {
            *slot.address = SafeGetProcAddress(*lib.handle, slot.symbol);
        }
        if (lib.version) {
            int runtimeMajor = static_cast<int>((*lib.version)() >> 16);
            if (runtimeMajor != lib.headerMajor) {
                throw Exception("Library " + lib.fileName + " has major version " +
                                std::to_string(runtimeMajor) + ", but this build needs major version " +
                                std::to_string(lib.headerMajor));
            }
        }
    } catch (...) {
        release(lib);
        throw;
    }
}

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

TLibHandle MySafeLoadLibrary(const std::string& fileName) {
    struct stat info {};
    if (!fileName.empty() && ::stat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        std::error_code ec;
        std::filesystem::path path = std::filesystem::absolute(fileName, ec);
        if (!ec) {
            if (TLibHandle h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
                return h;
            }
        }
    }
    std::string prefixed = FFMPEG_DLL_PATH + fileName;
    if (TLibHandle h = dlopen(prefixed.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
        return h;
    }
    if (FFMPEG_DLL_PATH.empty() && fileName.find('/') == std::string::npos) {
        std::string folder = ownFolder();
        if (!folder.empty()) {
            std::string beside = folder + "/" + fileName;
            if (TLibHandle h = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
                return h;
            }
        }
    }
    throw Exception("Can not load " + prefixed);
}

void* SafeGetProcAddress(TLibHandle handle, const std::string& name) {
    void* address = handle ? dlsym(handle, name.c_str()) : nullptr;
    if (!address) {
        throw Exception("Load " + name + " failed!");
    }
    return address;
}

void LoadLibs() {
    std::lock_guard lock(loaderMutex());
    for (Library& lib : libraries()) {
        load(lib);
    }
    LoadTools();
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
    release(engineLibrary());
}

void UnloadLibs() {
    std::lock_guard lock(loaderMutex());
    if (AVUtilHandle && av_log_set_callback && av_log_default_callback) {
        av_log_set_callback(av_log_default_callback);
    }
    for (TLibHandle* handle : {&AVCodecHandle, &AVDeviceHandle, &FFShimHandle, &AVFormatHandle,
                               &AVScaleHandle, &AVFilterHandle, &AVResampleHandle, &AVUtilHandle}) {
        if (handle == &AVFormatHandle && AVFormatHandle && avformat_network_deinit) {
            avformat_network_deinit();
        }
        release(libraryByHandle(handle));
    }
    UnloadTools();
    AVLoaded = false;
}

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
