/*
 * Wraps TMemoryStream with one mutex so that a writer thread can append while a reader consumes.
 * When nothing new has arrived, Read waits and returns AVERROR(EAGAIN). With retrying on, it gives
 * up with AVERROR_EOF after repeated empty reads.
 */
#include "io/TAVAsyncStream.h"

#include "binding/FFInline.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace quorvex {

namespace {

constexpr int kMaxRetries = 10;

} // namespace

TAVAsyncStream::TAVAsyncStream() = default;

TAVAsyncStream::~TAVAsyncStream() = default;

std::int32_t TAVAsyncStream::Read(void* Buffer, std::int32_t Count) {
    try {
        std::lock_guard lock(FMutex);
        if (FEOF.load()) {
            return QV_AVERROR_EOF;
        }
        if (TMemoryStream::Seek(0, TSeekOrigin::soCurrent) != TMemoryStream::GetSize()) {
            return TMemoryStream::Read(Buffer, Count);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(FWaitTimeout.load()));
        // The count is tested before it grows: eleven empty reads raise it to 11, and the twelfth
        // sees 11 > 10 and returns the end.
        if (FRetryCount > kMaxRetries && FRetry.load()) {
            FRetryCount = 0;
            return QV_AVERROR_EOF;
        }
        ++FRetryCount;
        return AVERROR(EAGAIN);
    } catch (...) {
        return AVERROR(EIO);
    }
}

std::int32_t TAVAsyncStream::Write(const void* Buffer, std::int32_t Count) {
    std::lock_guard lock(FMutex);
    const std::int64_t position = TMemoryStream::Seek(0, TSeekOrigin::soCurrent);
    // Moves to the end to append, then back again, so the reader's position is unchanged even if
    // the write throws.
    TMemoryStream::Seek(0, TSeekOrigin::soEnd);
    std::int32_t written = 0;
    try {
        written = TMemoryStream::Write(Buffer, Count);
    } catch (...) {
        TMemoryStream::Seek(position, TSeekOrigin::soBeginning);
        throw;
    }
    TMemoryStream::Seek(position, TSeekOrigin::soBeginning);
    return written;
}

std::int64_t TAVAsyncStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    std::lock_guard lock(FMutex);
    return TMemoryStream::Seek(Offset, Origin);
}

std::int64_t TAVAsyncStream::GetSize() {
    std::lock_guard lock(FMutex);
    return TMemoryStream::GetSize();
}

void TAVAsyncStream::SetSize(std::int64_t NewSize) {
    std::lock_guard lock(FMutex);
    TMemoryStream::SetSize(NewSize);
}

void TAVAsyncStream::SetEOF(bool Value) {
    std::lock_guard lock(FMutex);
    // Taking the lock makes the change wait for any Read in progress.
    FEOF.store(Value);
}

} // namespace quorvex
