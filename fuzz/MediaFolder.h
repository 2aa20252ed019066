// The media folder the RTSP targets serve: files, a sub-folder, a link inside it, links leading out of it,
// and a file beside it. Made once per process under the temporary folder, removed at exit.
#pragma once

#include "MediaPath.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace qvfuzz {

struct MediaFolder {
    std::filesystem::path base;
    std::string root;    // the folder served, resolved; empty when it could not be made
    std::string outside; // a file beside the folder

    explicit MediaFolder(const std::string& tag) {
        namespace fs = std::filesystem;
        base = fs::temp_directory_path() / ("qvfuzz-" + tag + "-" + std::to_string(getpid()));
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
    ~MediaFolder() {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }
};

} // namespace qvfuzz
