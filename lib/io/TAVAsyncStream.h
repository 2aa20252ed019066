// A growing in-memory stream that one thread fills while another reads it through a stream: URL.
#pragma once

#include "platform/TMemoryStream.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quorvex {

// One writer thread appends with Write; one reader (FFmpeg's thread) reads. Read, Write, Seek, Size and
// SetEOF exclude each other. When the reader has caught up, Read waits WaitTimeout ms (holding the
// lock) and returns AVERROR(EAGAIN); with Retry true, every 12th such empty read since the last one that
// ended the data returns AVERROR_EOF instead (the count is not reset by reads that deliver data). With
// EOF set every Read returns AVERROR_EOF. Read never throws.
class TAVAsyncStream : public TMemoryStream {
public:
    TAVAsyncStream();
    ~TAVAsyncStream() override;

    // Bytes read, AVERROR(EAGAIN) or AVERROR_EOF.
    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    // Appends at the end whatever the position; the position is kept. Returns Count.
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    std::int64_t GetSize() override;
    void SetSize(std::int64_t NewSize) override;

    // The EOF property (EOF itself is a C macro).
    bool GetEOF() const { return FEOF.load(); }
    void SetEOF(bool Value);
    bool Retry() const { return FRetry.load(); }
    void SetRetry(bool Value) { FRetry.store(Value); }
    int WaitTimeout() const { return FWaitTimeout.load(); }
    void SetWaitTimeout(int Value) { FWaitTimeout.store(Value); }

private:
    // FMutex guards the contents, the position, FEOF's changes and FRetryCount.
    std::mutex FMutex;
    std::condition_variable FCond; // unused; kept with the object
    std::atomic<bool> FEOF{false};
    int FRetryCount = 0;
    // Plain settings, read by the reader thread.
    std::atomic<int> FWaitTimeout{100};
    std::atomic<bool> FRetry{true};
};

} // namespace quorvex
