#pragma once

#include <cstdint>
#include <string>

#include "platform/THandleStream.h"

namespace quorvex {

// Open modes: one access mode, or fmCreate, optionally combined with a share flag. Share flags
// are accepted for compatibility and have no effect on this system.
inline constexpr std::uint16_t fmOpenRead = 0x0000;
inline constexpr std::uint16_t fmOpenWrite = 0x0001;
inline constexpr std::uint16_t fmOpenReadWrite = 0x0002;
inline constexpr std::uint16_t fmCreate = 0xFF00; // create or truncate, then read/write
inline constexpr std::uint16_t fmShareCompat = 0x0000;
inline constexpr std::uint16_t fmShareExclusive = 0x0010;
inline constexpr std::uint16_t fmShareDenyWrite = 0x0020;
inline constexpr std::uint16_t fmShareDenyRead = 0x0030;
inline constexpr std::uint16_t fmShareDenyNone = 0x0040;

// A stream over a file it opens and closes. Throws EFOpenError `Cannot open file "<path>". <reason>`
// or, with fmCreate, EFCreateError `Cannot create file "<path>". <reason>`. Directories are refused.
class TFileStream : public THandleStream {
public:
    TFileStream(const std::string& path, std::uint16_t mode);
    ~TFileStream() override;

    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    const std::string& FileName() const { return path_; }

private:
    std::string path_;
};

} // namespace quorvex
