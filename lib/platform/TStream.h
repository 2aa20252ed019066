#pragma once

#include <cstdint>

#include "platform/TObject.h"

namespace quorvex {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A sequence of bytes with a position. Streams are not thread-safe; one thread uses a stream at a
// time.
class TStream : public TObject {
public:
    // Every stream object is listed as alive from construction to destruction (see FindLive).
    TStream();
    TStream(const TStream& other);
    TStream& operator=(const TStream&) = default;
    ~TStream() override;

    // The stream object whose TStream part is at address, when such an object is alive; null
    // otherwise. Thread-safe. The caller must still make sure the object outlives its use.
    static TStream* FindLive(std::uintptr_t address);

    // Reads up to count bytes at the position and advances it. Returns the number read; 0 means
    // the end was reached (or count <= 0). A class may document negative error results or throw.
    virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
    // Writes up to count bytes at the position and advances it. Returns the number written.
    virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
    // Moves the position and returns the new one, or -1 when the target is invalid (for example
    // before the start) or the stream cannot seek; the position is then unchanged.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    // The size in bytes; the default seeks to the end and back. -1 when the stream cannot seek.
    virtual std::int64_t GetSize();
    // Truncates or extends the stream. The default throws EStreamError (not resizable).
    virtual void SetSize(std::int64_t size);

    std::int64_t Size() { return GetSize(); }
    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

    // Transfer exactly count bytes (repeating Read/Write as needed) or throw EReadError
    // "Stream read error" / EWriteError "Stream write error". A negative count throws as well.
    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);

    // Copies count bytes from source's position to this stream's position and returns count.
    // count <= 0 copies all of source, starting from its beginning. Throws EReadError when source
    // ends early and EWriteError when this stream refuses bytes.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

} // namespace quorvex
