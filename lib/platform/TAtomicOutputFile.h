// A file written under a temporary name beside its target (".NAME.partial-XXXXXX" in the target's folder) and
// moved over the target only when complete, so a failed, cancelled or interrupted write leaves what was there
// before. The temporary goes on every way out that does not commit, exceptions included. A target that exists
// and is not a regular file (a device, a pipe) is written in place. A write-protected target (see
// TLocalFiles::WriteProtection) is refused.
#pragma once

#include <string>

namespace quorvex {

class TAtomicOutputFile {
public:
    // Creates the temporary (empty, mode 0600 until Commit). Throws Exception when the target is
    // write-protected or a folder, EFCreateError when its folder takes no new file.
    explicit TAtomicOutputFile(const std::string& target);
    ~TAtomicOutputFile();
    TAtomicOutputFile(const TAtomicOutputFile&) = delete;
    TAtomicOutputFile& operator=(const TAtomicOutputFile&) = delete;

    // Where the content goes now.
    const std::string& Path() const { return FWriting; }
    // The content is complete: it takes the target's place with the old file's permissions (a new file's:
    // 0666 less the umask). Throws Exception when the rename fails; the temporary is then gone.
    void Commit();
    // Removes the temporary now (also done by the destructor).
    void Abandon() noexcept;

    // Throws Exception when an existing target may not be replaced: a folder, or a write-protected file.
    static void CheckReplaceable(const std::string& target);

private:
    std::string FTarget;  // the file that holds the result in the end (the real file behind a link)
    std::string FWriting; // the file written now
    bool FViaTemporary = false;
    bool FDone = false;
};

} // namespace quorvex
