#pragma once

#include <cstdint>

#include "platform/TStream.h"

namespace quorvex {

// A stream over a POSIX file descriptor it does not own. Offsets are 64-bit.
// Read and Write throw EReadError / EWriteError when the system call fails (a read error is not
// an end of file); interrupted calls are retried. Seek returns -1 on failure (pipes, negative
// targets) as documented by TStream.
class THandleStream : public TStream {
public:
    explicit THandleStream(int fd) : fd_(fd) {}

    int Handle() const { return fd_; }

    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    // Truncates or extends (with zeros) the file; throws EStreamError on failure.
    void SetSize(std::int64_t size) override;

protected:
    int fd_;
};

} // namespace quorvex
