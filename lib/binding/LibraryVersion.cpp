/*
 * Reports this library's own version string and, after loading FFmpeg, the version of each bound
 * FFmpeg library as readable text.
 */
#include "LibraryVersion.h"

#include "EntryPoints.h"
#include "avlib.h"

namespace quorvex {

std::string LibraryVersion() {
    return QV_LIBRARY_VERSION;
}

std::vector<std::string> BoundLibraryVersions() {
    // The version functions are reached through run-time bound entry points, so the libraries must
    // be loaded before any of them is called.
    LoadLibs();
    const struct {
        const char* name;
        unsigned version;
    } libraries[] = {
        {"libavutil", avutil_version()},     {"libswresample", swresample_version()},
        {"libswscale", swscale_version()},   {"libavcodec", avcodec_version()},
        {"libavformat", avformat_version()}, {"libavfilter", avfilter_version()},
        {"libavdevice", avdevice_version()},
    };
    std::vector<std::string> lines;
    for (const auto& library : libraries) {
        // FFmpeg packs a version as major<<16 | minor<<8 | micro, so 0x3B2564 gives "59.37.100".
        lines.push_back(std::string(library.name) + " " + std::to_string(library.version >> 16) + "." +
                        std::to_string((library.version >> 8) & 0xff) + "." +
                        std::to_string(library.version & 0xff));
    }
    return lines;
}

} // namespace quorvex
