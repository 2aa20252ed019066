/*
 * Holds the stream's bytes in one vector, with a separate position that may lie past its end.
 * Writes grow the vector through Reserve, which turns allocation failures into EStreamError; reads
 * never grow it. The load methods replace the contents whole, and the save methods copy every byte
 * whatever the position.
 */
#include "platform/TMemoryStream.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/StreamErrors.h"
#include "platform/TFileStream.h"

namespace quorvex {

std::int32_t TMemoryStream::Read(void* buffer, std::int32_t count) {
    const auto size = static_cast<std::int64_t>(data_.size());
    // A position at or past the end, which Seek permits, reads nothing.
    if (count <= 0 || position_ >= size)
        return 0;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, size - position_));
    std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

std::int32_t TMemoryStream::Write(const void* buffer, std::int32_t count) {
    if (count <= 0)
        return 0;
    // Checks that position_ + count cannot overflow before computing it.
    if (position_ > std::numeric_limits<std::int64_t>::max() - count) {
        throw EStreamError("Out of memory while expanding memory stream");
    }
    const std::int64_t end = position_ + count;
    // Writing past the end zero-fills the gap. With 10 bytes and position 15, writing 4 grows the
    // buffer to 19, and bytes 10 to 14 become zero.
    if (end > static_cast<std::int64_t>(data_.size()))
        Reserve(end);
    std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = 0;
    switch (origin) {
    case TSeekOrigin::soBeginning:
        base = 0;
        break;
    case TSeekOrigin::soCurrent:
        base = position_;
        break;
    case TSeekOrigin::soEnd:
        base = static_cast<std::int64_t>(data_.size());
        break;
    }
    // A negative result or one beyond the int64 range returns -1 and leaves the position
    // unchanged.
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0)
        return -1;
    position_ = base + offset;
    return position_;
}

void TMemoryStream::SetSize(std::int64_t size) {
    if (size < 0)
        throw EStreamError("Invalid memory stream size");
    Reserve(size);
    // Shrinking leaves the position as it is, even when that is now past the end.
    if (size < static_cast<std::int64_t>(data_.size()))
        data_.resize(static_cast<std::size_t>(size));
}

void TMemoryStream::Reserve(std::int64_t size) {
    if (size <= static_cast<std::int64_t>(data_.size()))
        return;
    try {
        if (static_cast<std::uint64_t>(size) > data_.max_size())
            throw std::length_error("too large");
        data_.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        throw EStreamError("Out of memory while expanding memory stream");
    } catch (const std::length_error&) {
        throw EStreamError("Out of memory while expanding memory stream");
    }
}

void TMemoryStream::Clear() {
    data_.clear();
    // shrink_to_fit releases the capacity, not just the contents.
    data_.shrink_to_fit();
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const std::int64_t size = source.Size();
    if (size < 0)
        throw EReadError("Stream read error");
    // The old bytes are set aside and restored if sizing or reading fails, so a failed load keeps
    // the previous contents and position. The source has already been rewound, though.
    std::vector<std::uint8_t> previous;
    previous.swap(data_);
    try {
        Reserve(size);
        source.ReadBuffer(data_.data(), size);
    } catch (...) {
        data_.swap(previous);
        throw;
    }
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& dest) {
    dest.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

void TMemoryStream::SaveToFile(const std::string& path) {
    TFileStream file(path, fmCreate);
    SaveToStream(file);
}

} // namespace quorvex
