// The "live" output format: every video or audio packet a conversion writes to it is queued in
// GlobalLiveMuxer, with pts and duration in microseconds.
#pragma once

#include <cstdint>

struct AVOutputFormat;
struct AVFormatContext;
struct AVPacket;

namespace quorvex {

// The output format record "live"; registered with FFmpeg by the first complete LoadLibs.
extern AVOutputFormat ff_livemuxer;

// value x num / den, truncated toward zero, without overflow for any 64-bit value and 32-bit num/den.
std::int64_t LiveRescale(std::int64_t value, std::int64_t num, std::int64_t den);

// The packet writer of "live": converts pkt's duration and pts to microseconds (a missing pts stays
// missing), hands video and audio packets to GlobalLiveMuxer and ignores others. Always 0.
int LiveWritePacket(AVFormatContext* s, AVPacket* pkt) noexcept;

} // namespace quorvex
