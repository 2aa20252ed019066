#include "LocalFile.h"

#include "qvffshim.h"

extern "C" {
#include <libavformat/avio.h>
}

#include <cstring>
#include <filesystem>
#include <system_error>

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

bool same_local_file(const std::string &a, const std::string &b) noexcept
{
    try {
        const std::string pa = local_file_path(a);
        const std::string pb = local_file_path(b);
        if (pa.empty() || pb.empty())
            return false;
        std::error_code ec;
        return std::filesystem::equivalent(pa, pb, ec) && !ec;
    } catch (...) {
        return false;
    }
}

} // namespace qvengine
