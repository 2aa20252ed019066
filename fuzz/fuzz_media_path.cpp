// Request paths of the RTSP server turned into files of its media folder: whatever a client sends, the
// answer is a regular file inside the folder or nothing.
#include "FuzzSupport.h"

#include "MediaFolder.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const qvfuzz::MediaFolder folder("media");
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
