// Local files behind URLs: which output URLs name a file of this machine.
#pragma once

#include <string>

namespace qvengine {

// The file system path url names when it is served by FFmpeg's file protocol (a plain path or
// "file:PATH"); "" for any other scheme, pipes, registered protocols and the empty URL.
std::string local_file_path(const std::string &url);

} // namespace qvengine
