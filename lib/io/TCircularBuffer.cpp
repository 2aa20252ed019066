/*
 * A fixed-size ring of bytes guarded by one mutex. Write copies in at FWritePos and Read copies
 * out at FReadPos, each wrapping to the start. Equal positions mean empty, so a write may never
 * fill the last free byte. FReadPos may rest at FSize after a read that ends exactly at the end,
 * and it then counts as 0.
 */
#include "io/TCircularBuffer.h"

#include "platform/Exception.h"

#include <cstring>
#include <string>

namespace quorvex {

TCircularBuffer::TCircularBuffer(int Size) {
    if (Size < 1) {
        throw Exception("Invalid ring buffer size");
    }
    FBuffer.reset(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(Size), 1)));
    if (!FBuffer) {
        throw Exception("Out of memory for a ring buffer of " + std::to_string(Size) + " bytes");
    }
    FSize = Size;
}

int TCircularBuffer::MaxRead() const {
    int readPos = FReadPos == FSize ? 0 : FReadPos;
    if (readPos == FWritePos) {
        return 0;
    }
    // Example: size 8, read position 6 and write position 2 give 2 + 8 - 6 = 4 readable bytes.
    return readPos < FWritePos ? FWritePos - readPos : FWritePos + FSize - readPos;
}

int TCircularBuffer::MaxWrite() const {
    int readPos = FReadPos == FSize ? 0 : FReadPos;
    if (readPos == FWritePos) {
        return FSize;
    }
    return FWritePos < readPos ? readPos - FWritePos : readPos + FSize - FWritePos;
}

int TCircularBuffer::GetMaxReadBytes(bool Lock) {
    if (!Lock) {
        return MaxRead();
    }
    std::lock_guard lock(FMutex);
    return MaxRead();
}

int TCircularBuffer::GetMaxWriteBytes(bool Lock) {
    if (!Lock) {
        return MaxWrite();
    }
    std::lock_guard lock(FMutex);
    return MaxWrite();
}

bool TCircularBuffer::Write(const void* Buf, int Size) {
    std::lock_guard lock(FMutex);
    // Writing MaxWrite bytes would make the positions equal and read as empty, so at most one byte
    // less is accepted.
    if (Size < 0 || Size >= MaxWrite()) {
        return false;
    }
    const auto* in = static_cast<const std::uint8_t*>(Buf);
    // A write that ends exactly at the end takes the else branch: with size 8, position 6 and 2
    // bytes, the second copy is empty and FWritePos becomes 0.
    if (FWritePos + Size < FSize) {
        std::memcpy(FBuffer.get() + FWritePos, in, static_cast<std::size_t>(Size));
        FWritePos += Size;
    } else {
        int first = FSize - FWritePos;
        std::memcpy(FBuffer.get() + FWritePos, in, static_cast<std::size_t>(first));
        std::memcpy(FBuffer.get(), in + first, static_cast<std::size_t>(Size - first));
        FWritePos = Size - first;
    }
    return true;
}

bool TCircularBuffer::Read(void* Buf, int Size) {
    std::lock_guard lock(FMutex);
    if (Size < 0 || MaxRead() < Size) {
        return false;
    }
    if (FReadPos == FSize) {
        FReadPos = 0;
    }
    auto* out = static_cast<std::uint8_t*>(Buf);
    if (FReadPos + Size <= FSize) {
        std::memcpy(out, FBuffer.get() + FReadPos, static_cast<std::size_t>(Size));
        FReadPos += Size;
    } else {
        int first = FSize - FReadPos;
        std::memcpy(out, FBuffer.get() + FReadPos, static_cast<std::size_t>(first));
        std::memcpy(out + first, FBuffer.get(), static_cast<std::size_t>(Size - first));
        FReadPos = Size - first;
    }
    return true;
}

void TCircularBuffer::Clear() {
    std::lock_guard lock(FMutex);
    FWritePos = 0;
    FReadPos = 0;
}

void TCircularBuffer::SetSize(int Value) {
    if (Value < 1) {
        throw Exception("Invalid ring buffer size");
    }
    std::lock_guard lock(FMutex);
    if (Value == FSize) {
        return;
    }
    // Decided before resizing: data that does not wrap and lies below the new size survives.
    // Anything else, including wrapped data when growing, is dropped by resetting both positions.
    bool fits = MaxRead() == 0 || (FReadPos < Value && FWritePos < Value && FReadPos <= FWritePos);
    auto* grown = static_cast<std::uint8_t*>(std::realloc(FBuffer.get(), static_cast<std::size_t>(Value)));
    if (!grown) {
        throw Exception("Out of memory for a ring buffer of " + std::to_string(Value) + " bytes");
    }
    (void)FBuffer.release();
    // realloc has already given back or reused the old block, so the owner released it instead of
    // freeing it again.
    FBuffer.reset(grown);
    if (Value > FSize) {
        std::memset(grown + FSize, 0, static_cast<std::size_t>(Value - FSize));
    }
    FSize = Value;
    if (!fits || FReadPos > Value || FWritePos >= Value) {
        FReadPos = 0;
        FWritePos = 0;
    }
}

} // namespace quorvex
