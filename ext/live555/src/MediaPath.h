// Turning a request path into a file of the media folder.
#pragma once

#include <optional>
#include <string>

namespace qvlive {

// The real path of the media folder, or nothing when folder is empty or not an existing folder.
std::optional<std::string> RealMediaFolder(const std::string& folder);

// The real path of the regular file that the URL path names inside root (a real path from
// RealMediaFolder), or nothing. The path is percent-decoded first; a decoded NUL, an absolute name, a ".."
// component, or a name that resolves (through symbolic links) outside root is refused.
std::optional<std::string> ResolveMediaFile(const std::string& root, const std::string& urlPath);

} // namespace qvlive
