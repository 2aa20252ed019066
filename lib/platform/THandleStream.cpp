/*
 * Forwards each stream operation to the matching POSIX call on the descriptor, and retries any
 * call that a signal interrupts. Read, write and truncate failures throw, while a seek failure
 * returns -1.
 */
#include "platform/THandleStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/StreamErrors.h"
#include "platform/SysUtils.h"

namespace quorvex {

std::int32_t THandleStream::Read(void* buffer, std::int32_t count) {
    // A non-positive count returns 0 at once, without calling read or write.
    if (count <= 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, static_cast<std::size_t>(count));
        // A short count is not an error: 0 means end of file, and fewer bytes than asked may come
        // back. Callers that need every byte must loop.
        if (n >= 0)
            return static_cast<std::int32_t>(n);
        if (errno != EINTR)
            throw EReadError("Stream read error: " + SysErrorMessage(errno));
    }
}

std::int32_t THandleStream::Write(const void* buffer, std::int32_t count) {
    if (count <= 0)
        return 0;
    for (;;) {
        const ssize_t n = ::write(fd_, buffer, static_cast<std::size_t>(count));
        if (n >= 0)
            return static_cast<std::int32_t>(n);
        if (errno != EINTR)
            throw EWriteError("Stream write error: " + SysErrorMessage(errno));
    }
}

std::int64_t THandleStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    int whence = SEEK_SET;
    // Any origin other than current or end falls back to SEEK_SET.
    if (origin == TSeekOrigin::soCurrent)
        whence = SEEK_CUR;
    else if (origin == TSeekOrigin::soEnd)
        whence = SEEK_END;
    const off_t result = ::lseek(fd_, static_cast<off_t>(offset), whence);
    return result < 0 ? -1 : static_cast<std::int64_t>(result);
}

void THandleStream::SetSize(std::int64_t size) {
    if (size < 0)
        throw EStreamError("Invalid stream size");
    int rc = 0;
    // ftruncate is retried only when a signal interrupts it; any other failure is reported with
    // its errno text.
    do {
        rc = ::ftruncate(fd_, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        throw EStreamError("Cannot change the stream size: " + SysErrorMessage(errno));
}

} // namespace quorvex
