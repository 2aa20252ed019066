// The few places where the playback engine depends on the FFmpeg major version it is built against.
#pragma once

#include "binding/EntryPoints.h"

#include <cstdint>
#include <string>

namespace quorvex {

// Byte position of a decoded frame's source packet, or -1.
std::int64_t FramePacketPos(const AVFrame* frame);
// Makes the decoder carry pkt's byte position to the frames decoded from it. Throws "Fail to alloc memory".
void AttachPacketPos(AVPacket* pkt);
// Extra decoder options the engine needs on this FFmpeg version (added to opts).
void AddDecoderPosOptions(AVDictionary** opts);
// Restricts a buffersink to one pixel format; negative on failure.
int SetSinkPixelFormat(AVFilterContext* sink, AVPixelFormat format);
// Restricts an abuffersink to signed 16-bit samples, and when layout is given also to that layout and rate.
int SetSinkAudioFormat(AVFilterContext* sink, const AVChannelLayout* layout, int rate);

// Duration of a decoded frame in its time base as the decoder gave it (0 when unknown).
std::int64_t FrameDuration(const AVFrame* frame);
// FFmpeg's description of a channel layout ("stereo", "5.1(side)"), as the audio filters take it.
std::string DescribeLayout(const AVChannelLayout* layout);

} // namespace quorvex
