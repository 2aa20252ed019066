#include "platform/TAtomicOutputFile.h"

#include "platform/Exception.h"
#include "platform/StreamErrors.h"
#include "platform/SysUtils.h"
#include "platform/TLocalFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace quorvex {

namespace {

// The process's umask, read without changing it (setting it to learn it would race with other threads
// creating files); the kernel reports it since Linux 4.7.
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

void TAtomicOutputFile::CheckReplaceable(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        return; // nothing there (or a dangling link): a new file
    }
    if (S_ISDIR(st.st_mode)) {
        throw Exception::Fmt("Cannot write \"%s\": it is a folder; name a file instead", target);
    }
    if (const std::string reason = TLocalFiles::WriteProtection(target); !reason.empty()) {
        throw Exception::Fmt("Cannot replace \"%s\": %s", target, reason);
    }
}

TAtomicOutputFile::TAtomicOutputFile(const std::string& target) : FTarget(target), FWriting(target) {
    CheckReplaceable(target);
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        return; // a device or a pipe: written in place, never removed
    }
    fs::path real = fs::exists(status) ? fs::canonical(target, ec) : fs::path(target);
    if (ec) {
        real = target;
    }
    const fs::path folder = real.has_parent_path() ? real.parent_path() : fs::path(".");
    std::string name = (folder / ("." + real.filename().string() + ".partial-XXXXXX")).string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        // The folder takes no new file: creating the target itself would fail the same way.
        throw EFCreateError("Cannot create file \"" + target + "\". " + SysErrorMessage(errno) +
                            " (a temporary file in \"" + folder.string() + "\" takes the content first)");
    }
    ::close(fd);
    FTarget = real.string();
    FWriting = name;
    FViaTemporary = true;
}

TAtomicOutputFile::~TAtomicOutputFile() {
    Abandon();
}

void TAtomicOutputFile::Abandon() noexcept {
    if (FViaTemporary && !FDone) {
        ::unlink(FWriting.c_str());
        FDone = true;
    }
}

void TAtomicOutputFile::Commit() {
    if (!FViaTemporary || FDone) {
        return;
    }
    struct stat st {};
    mode_t mode = 0;
    if (::stat(FTarget.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode = 0666 & ~CurrentUmask();
    }
    ::chmod(FWriting.c_str(), mode);
    if (::rename(FWriting.c_str(), FTarget.c_str()) != 0) {
        const int error = errno;
        Abandon();
        throw Exception::Fmt("Cannot replace \"%s\" with the new content: %s", FTarget,
                             SysErrorMessage(error));
    }
    FDone = true;
}

} // namespace quorvex
