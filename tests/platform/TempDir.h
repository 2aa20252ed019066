/*
 * Gives each test a unique scratch folder and deletes it with everything inside when the object
 * goes out of scope.
 */
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include <stdlib.h>

// A fresh directory under the system temporary folder, removed with its contents on destruction.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvplatform-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of the buffer in place and creates the folder. That is why
        // the pattern is read back into path_ only after the call.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // Errors are dropped so the destructor never throws.
        std::filesystem::remove_all(path_, ignored);
    }
    // Copying is deleted so that only one object removes the folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};
