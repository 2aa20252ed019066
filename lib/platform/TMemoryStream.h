#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/TStream.h"

namespace quorvex {

// A stream over a growable buffer it owns. The position may be moved past the end; a later Write
// there fills the gap with zeros, a Read there returns 0.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;

    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t GetSize() override { return static_cast<std::int64_t>(data_.size()); }
    // New bytes are zero. The position is kept (it may end up past the end). Throws EStreamError
    // for a negative size or when memory runs out.
    void SetSize(std::int64_t size) override;

    // The bytes of the stream, valid until the next size change. Null when empty.
    void* Memory() { return data_.empty() ? nullptr : data_.data(); }
    const void* Memory() const { return data_.empty() ? nullptr : data_.data(); }
    // Empties the stream and rewinds.
    void Clear();

    // Replace the contents with all of source (from its beginning) / the file; position 0 after.
    void LoadFromStream(TStream& source);
    void LoadFromFile(const std::string& path);
    // Write all contents to dest at its position / to a new file; this stream's position is kept.
    void SaveToStream(TStream& dest);
    void SaveToFile(const std::string& path);

private:
    void Reserve(std::int64_t size);

    std::vector<std::uint8_t> data_;
    std::int64_t position_ = 0;
};

} // namespace quorvex
