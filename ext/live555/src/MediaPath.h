// Turning a request path into a file of the media folder.
#pragma once

#include <optional>
#include <string>

namespace qvlive {

// The real path of the media folder, or nothing when folder is empty or not an existing folder.
std::optional<std::string> RealMediaFolder(const std::string& folder);

// The one spelling of a URL path that every spelling of it shares: the path percent-decoded. Nothing for a
// path that does not start with '/', a bad escape or a decoded NUL.
std::optional<std::string> CanonicalUrlPath(const std::string& urlPath);

// The real path of the regular file that the URL path names inside root (a real path from
// RealMediaFolder), or nothing. The path is percent-decoded first (CanonicalUrlPath); an absolute name, an
// empty, "." or ".." component, or a name that resolves (through symbolic links) outside root is refused.
std::optional<std::string> ResolveMediaFile(const std::string& root, const std::string& urlPath);
// The same for a path that is already canonical (decoded).
std::optional<std::string> ResolveCanonicalMediaFile(const std::string& root,
                                                     const std::string& canonicalPath);

// Opens the regular file that canonicalPath names inside root for reading and checks what was opened:
// the open file itself, wherever the links on the way led, must be a regular file inside root. The
// descriptor (close-on-exec, the caller's to close), or -1.
int OpenMediaFile(const std::string& root, const std::string& canonicalPath);

} // namespace qvlive
