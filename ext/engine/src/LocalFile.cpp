/*
 * Maps a URL to the local path that FFmpeg's file protocol would write, with a "file:" prefix
 * removed; any other URL gives an empty string.
 */
#include "LocalFile.h"

#include "qvffshim.h"

extern "C" {
#include <libavformat/avio.h>
}

#include <cstring>

namespace qvengine {

std::string local_file_path(const std::string &url)
{
    if (url.empty() || qv_find_protocol(url.c_str()))
        return {};
    const char *name = avio_find_protocol_name(url.c_str());
    if (!name || std::strcmp(name, "file") != 0)
        return {};
    if (url.compare(0, 5, "file:") == 0)
        return url.substr(5);
    return url;
}

} // namespace qvengine
