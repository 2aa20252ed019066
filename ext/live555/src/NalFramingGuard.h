// A guard in front of the H.264 and H.265 payloaders of stored files: a picture in a length-prefixed format
// (avc, hvc1) is dropped before it reaches the payloader when its NAL units do not tile its buffer exactly or
// when no configuration record says how long the length fields are. Given such a picture (a damaged
// parameter set in a file is enough), GStreamer's H.265 payloader loops for ever and takes all memory.
#pragma once

#include <gst/gst.h>

#include <cstddef>
#include <cstdint>

namespace qvlive {

// Watches the sink pad of payloader when it is an H.264 or H.265 payloader; does nothing otherwise.
void GuardNalFraming(GstElement* payloader);

// Whether data is a sequence of NAL units, each preceded by its length in lengthSize bytes (1 to 4, big
// endian), with no unit empty and none running past the end.
bool NalUnitsTileTheBuffer(const std::uint8_t* data, std::size_t size, unsigned lengthSize);

} // namespace qvlive
