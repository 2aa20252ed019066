/*
 * Holds the behaviour shared by all streams. A process-wide registry records each live stream for
 * FindLive. The exact-count helpers and CopyFrom are built only on the subclass's Read, Write and
 * Seek: ReadBuffer and WriteBuffer loop over partial transfers, and CopyFrom moves data through a
 * bounded buffer with them.
 */
#include "platform/TStream.h"

#include <algorithm>
#include <vector>

#include "platform/StreamErrors.h"
#include "platform/TLiveObjects.h"

namespace quorvex {

namespace {

// Keeps each request within int32_t range, so a 3 GiB ReadBuffer takes at least three Read calls
// of at most 1 GiB each.
constexpr std::int64_t kChunk = 1 << 30; // largest single Read/Write request
constexpr std::int64_t kCopyBuffer = 1 << 16;

// A function-local static, so the registry is built on first use, before the first stream
// registers, whatever the static initialisation order.
TLiveObjects& liveStreams() {
    static TLiveObjects objects;
    return objects;
}

} // namespace

TStream::TStream() {
    liveStreams().Add(this);
}

// Copies register too, since a copy is a separate live object at its own address.
TStream::TStream(const TStream& other) : TObject(other) {
    liveStreams().Add(this);
}

TStream::~TStream() {
    liveStreams().Remove(this);
}

TStream* TStream::FindLive(std::uintptr_t address) {
    return liveStreams().Contains(address) ? reinterpret_cast<TStream*>(address) : nullptr;
}

std::int64_t TStream::GetSize() {
    // A zero seek from the current position reads the position without moving it, so it can be
    // restored after probing the end.
    const std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
    if (position < 0)
        return -1;
    const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(std::int64_t) {
    throw EStreamError(ClassName() + " cannot change its size");
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    if (count < 0)
        throw EReadError("Stream read error");
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        const std::int32_t got = Read(out, static_cast<std::int32_t>(std::min(count, kChunk)));
        if (got <= 0)
            throw EReadError("Stream read error");
        out += got;
        count -= got;
    }
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count < 0)
        throw EWriteError("Stream write error");
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        const std::int32_t put = Write(in, static_cast<std::int32_t>(std::min(count, kChunk)));
        if (put <= 0)
            throw EWriteError("Stream write error");
        in += put;
        count -= put;
    }
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    if (count <= 0) {
        source.SetPosition(0);
        count = source.Size();
        if (count < 0)
            throw EReadError("Stream read error");
    }
    // The buffer is never larger than the copy. For count 100000 it holds 65536 bytes and the loop
    // moves 65536, then 34464. An empty source gives an empty buffer, and the call returns 0.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(count, kCopyBuffer)));
    std::int64_t left = count;
    while (left > 0) {
        const std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size()));
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

} // namespace quorvex
