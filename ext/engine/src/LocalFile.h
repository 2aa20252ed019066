// Local files behind URLs: which URLs name a file of this machine, and whether two of them are one file.
#pragma once

#include <string>

namespace qvengine {

// The file system path url names when it is served by FFmpeg's file protocol (a plain path or
// "file:PATH"); "" for any other scheme, pipes, registered protocols and the empty URL.
std::string local_file_path(const std::string &url);

// True when both URLs name existing local files that are the same file (hard links, symbolic links
// and different spellings of one path included).
bool same_local_file(const std::string &a, const std::string &b) noexcept;

} // namespace qvengine
