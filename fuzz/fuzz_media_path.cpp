// Request paths of the RTSP server turned into files of its media folder: whatever a client sends, the
// answer is a regular file inside the folder or nothing.
#include "FuzzSupport.h"

#include "MediaPath.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A media folder with files, a sub-folder, a link inside it, links leading out, and a file beside it.
struct MediaFolder {
    std::string root;
    std::string outside;
    MediaFolder() {
        const fs::path base = fs::temp_directory_path() / ("qvfuzz-media-" + std::to_string(getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "media" / "sub");
        std::ofstream(base / "media" / "a.mp4") << "a";
        std::ofstream(base / "media" / "sub" / "b.mkv") << "b";
        std::ofstream(base / "secret.mp4") << "s";
        fs::create_directory_symlink(base, base / "media" / "up");
        fs::create_symlink(base / "secret.mp4", base / "media" / "leak.mp4");
        fs::create_symlink("sub/b.mkv", base / "media" / "inside.mkv");
        outside = (base / "secret.mp4").string();
        root = qvlive::RealMediaFolder((base / "media").string()).value_or("");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MediaFolder folder;
    if (folder.root.empty()) {
        qvfuzz::fail("the media folder could not be resolved");
    }
    const std::optional<std::string> file = qvlive::ResolveMediaFile(folder.root, qvfuzz::text(data, size));
    if (!file) {
        return 0;
    }
    if (file->rfind(folder.root + "/", 0) != 0) {
        qvfuzz::fail("a request path resolved outside the media folder");
    }
    struct stat st {};
    if (stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        qvfuzz::fail("a request path resolved to something that is not a regular file");
    }
    return 0;
}
