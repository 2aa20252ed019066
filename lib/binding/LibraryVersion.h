// Versions for "about" texts and bug reports.
#pragma once

#include <string>
#include <vector>

namespace quorvex {

// This library's version, "MAJOR.MINOR.PATCH".
std::string LibraryVersion();
// One line per FFmpeg library bound at run time, "libavcodec 59.37.100", in loading order. Loads the
// libraries first (throws like LoadLibs when they cannot be loaded).
std::vector<std::string> BoundLibraryVersions();

} // namespace quorvex
