// A fixed-size ring of bytes with all-or-nothing reads and writes.
#pragma once

#include "platform/TObject.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace quorvex {

// Holds at most Size() - 1 bytes (one slot stays free so that full and empty differ). Write and Read move
// whole requests or nothing. Every operation except GetPtr and the position accessors takes the lock,
// so one writer and one reader may use it from different threads.
class TCircularBuffer : public TObject {
public:
    // A zeroed ring of Size bytes (at least 1). Large rings come from the system as untouched zero pages,
    // so a ring costs memory only as far as it is written.
    explicit TCircularBuffer(int Size);

    // False (and nothing changes) when Size bytes do not fit.
    bool Write(const void* Buf, int Size);
    // False (and nothing changes) when fewer than Size bytes are held.
    bool Read(void* Buf, int Size);
    // Empties the ring (the bytes stay in storage).
    void Clear();
    // Bytes held / bytes that a Write could still take plus one. Lock: take the lock (callers outside the
    // class pass true).
    int GetMaxReadBytes(bool Lock);
    int GetMaxWriteBytes(bool Lock);
    // The address of storage byte Index; no check, no lock.
    std::uint8_t* GetPtr(int Index) { return FBuffer.get() + Index; }

    // Positions, unlocked; meant for a single-threaded caller or one that holds no expectations.
    int WritePosition() const { return FWritePos; }
    void SetWritePosition(int Value) { FWritePos = Value; }
    int ReadPosition() const { return FReadPos; }
    void SetReadPosition(int Value) { FReadPos = Value; }
    int Size() const { return FSize; }
    // Resizes the storage (the first min(old, new) bytes survive). Meant for an empty ring: when held
    // bytes or the positions do not fit the new size, the ring is emptied (both positions 0).
    void SetSize(int Value);

private:
    int MaxRead() const;
    int MaxWrite() const;

    struct TFree {
        void operator()(std::uint8_t* p) const noexcept { std::free(p); }
    };

    // Guarded by FMutex (the position accessors aside).
    std::mutex FMutex;
    std::unique_ptr<std::uint8_t[], TFree> FBuffer;
    int FSize = 0;
    int FWritePos = 0;
    int FReadPos = 0;
};

} // namespace quorvex
