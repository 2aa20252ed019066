/*
 * Maps a request path to a file of the media folder in stages: percent-decoding gives the
 * canonical path, each component must be a plain name, realpath resolves links, and the result
 * must lie under the folder's real path and be a regular file. OpenMediaFile repeats the
 * containment and regular-file checks on the descriptor it opened, since the name can change
 * between resolving and opening.
 */
#include "MediaPath.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvlive {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> PercentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two hex digits must follow the '%': for "/a%4" (size 4) the '%' is at i=2, and 2+2 >= 4
        // refuses it.
        if (i + 2 >= text.size())
            return std::nullopt;
        int hi = HexValue(text[i + 1]);
        int lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        char c = static_cast<char>(hi * 16 + lo);
        // A decoded NUL would cut the name short once it is passed to C calls such as realpath.
        if (c == '\0')
            return std::nullopt;
        out += c;
        i += 2;
    }
    return out;
}

std::optional<std::string> RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer))
        return std::nullopt;
    return std::string(buffer);
}

} // namespace

std::optional<std::string> RealMediaFolder(const std::string& folder) {
    if (folder.empty())
        return std::nullopt;
    auto real = RealPath(folder);
    struct stat st {};
    if (!real || stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return real;
}

std::optional<std::string> CanonicalUrlPath(const std::string& urlPath) {
    auto decoded = PercentDecode(urlPath);
    if (!decoded || decoded->empty() || (*decoded)[0] != '/')
        return std::nullopt;
    return decoded;
}

std::optional<std::string> ResolveMediaFile(const std::string& root, const std::string& urlPath) {
    auto canonical = CanonicalUrlPath(urlPath);
    if (!canonical)
        return std::nullopt;
    return ResolveCanonicalMediaFile(root, *canonical);
}

std::optional<std::string> ResolveCanonicalMediaFile(const std::string& root,
                                                     const std::string& canonicalPath) {
    std::string name = canonicalPath;
    if (name.empty() || name[0] != '/')
        return std::nullopt;
    name.erase(0, 1);
    if (name.empty() || name[0] == '/')
        return std::nullopt;
    // Every component must be a plain name.
    std::size_t start = 0;
    // Splitting "a/b/" gives "a", "b" and then an empty part, so a trailing slash, like a doubled
    // one, is refused; the loop ends once start passes the size.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos) {
            return std::nullopt;
        }
        start = end + 1;
    }
    auto real = RealPath(root + "/" + name);
    // Comparing with root plus '/' keeps a sibling whose name merely begins like the root from
    // passing: root "/m" does not match "/media/x", since "/m/" differs from "/me".
    if (!real || real->compare(0, root.size() + 1, root + "/") != 0)
        return std::nullopt;
    struct stat st {};
    if (stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return real;
}

int OpenMediaFile(const std::string& root, const std::string& canonicalPath) {
    auto file = ResolveCanonicalMediaFile(root, canonicalPath);
    if (!file)
        return -1;
    // O_NONBLOCK keeps open from waiting if the name now leads to something like a FIFO; it is
    // cleared only after the descriptor proves to be a regular file inside root.
    const int fd = open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    // The name may have changed since it was resolved: what counts is the file that was opened.
    struct stat st {};
    // On Linux this link names the file the descriptor refers to, so realpath gives where that
    // file is now rather than where the name pointed earlier.
    auto opened = RealPath("/proc/self/fd/" + std::to_string(fd));
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !opened ||
        opened->compare(0, root.size() + 1, root + "/") != 0) {
        close(fd);
        return -1;
    }
    // Reads wait for data like any file's.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace qvlive
