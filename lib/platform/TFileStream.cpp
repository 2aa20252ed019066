/*
 * Opens a file descriptor with flags derived from the fm mode, refuses directories and raises the
 * matching stream exception. It then hands the descriptor to the THandleStream base, and the
 * destructor closes it.
 */
#include "platform/TFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/StreamErrors.h"
#include "platform/SysUtils.h"

namespace quorvex {

namespace {

int OpenFile(const std::string& path, std::uint16_t mode) {
    // fmCreate sets every bit of the high byte, so it matches only when all of them are present;
    // the access bits are then ignored.
    const bool create = (mode & fmCreate) == fmCreate;
    int flags = O_CLOEXEC;
    if (create) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        switch (mode & 0x0003) {
        case fmOpenWrite:
            flags |= O_WRONLY;
            break;
        case fmOpenReadWrite:
            flags |= O_RDWR;
            break;
        default:
            flags |= O_RDONLY;
            break;
        }
    }
    int fd = -1;
    // Retried while a signal interrupts the call.
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        struct stat info {};
        // A read-only open of a directory can succeed, so it is caught here and reported as
        // EISDIR, like other open failures.
        if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
            ::close(fd);
            fd = -1;
            error = EISDIR;
        }
    }
    if (fd < 0) {
        const std::string reason = SysErrorMessage(error);
        if (create)
            throw EFCreateError("Cannot create file \"" + path + "\". " + reason);
        throw EFOpenError("Cannot open file \"" + path + "\". " + reason);
    }
    return fd;
}

} // namespace

TFileStream::TFileStream(const std::string& path, std::uint16_t mode)
    : THandleStream(OpenFile(path, mode)), path_(path) {}

TFileStream::~TFileStream() {
    ::close(fd_);
}

} // namespace quorvex
