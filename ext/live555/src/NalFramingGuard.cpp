#include "NalFramingGuard.h"

#include <atomic>
#include <cstring>

namespace qvlive {

namespace {

constexpr int kNotLengthPrefixed = 0;
constexpr int kUnknownLengthSize = -1;

// The size of the length fields that the caps announce; kNotLengthPrefixed for the byte-stream format (start
// codes) or caps that do not say, kUnknownLengthSize for a length-prefixed format without a readable
// configuration record (a damaged parameter set leaves the parser without one, and the payloader then reads
// the length fields as start codes).
int LengthSizeOf(GstCaps* caps, bool hevc) {
    if (!caps || gst_caps_get_size(caps) == 0) {
        return kNotLengthPrefixed;
    }
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const char* format = gst_structure_get_string(s, "stream-format");
    if (!format || std::strcmp(format, "byte-stream") == 0) {
        return kNotLengthPrefixed;
    }
    const GValue* value = gst_structure_get_value(s, "codec_data");
    if (!value || !GST_VALUE_HOLDS_BUFFER(value)) {
        return kUnknownLengthSize;
    }
    GstBuffer* codecData = gst_value_get_buffer(value);
    GstMapInfo map;
    if (!codecData || !gst_buffer_map(codecData, &map, GST_MAP_READ)) {
        return kUnknownLengthSize;
    }
    // The size minus one is in the low two bits of byte 4 of an AVC configuration record and of byte 21 of
    // an HEVC one.
    const std::size_t at = hevc ? 21 : 4;
    const int size = map.size > at ? static_cast<int>(map.data[at] & 3u) + 1 : kUnknownLengthSize;
    gst_buffer_unmap(codecData, &map);
    return size;
}

struct Guard {
    bool hevc = false;
    std::atomic<bool> reported{false};
};

GstPadProbeReturn CheckBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* guard = static_cast<Guard*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer) {
        return GST_PAD_PROBE_OK;
    }
    GstCaps* caps = gst_pad_get_current_caps(pad);
    const int lengthSize = LengthSizeOf(caps, guard->hevc);
    if (caps) {
        gst_caps_unref(caps);
    }
    if (lengthSize == kNotLengthPrefixed) {
        return GST_PAD_PROBE_OK;
    }
    bool valid = false;
    GstMapInfo map;
    if (lengthSize != kUnknownLengthSize && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        valid = NalUnitsTileTheBuffer(map.data, map.size, static_cast<unsigned>(lengthSize));
        gst_buffer_unmap(buffer, &map);
    }
    if (valid) {
        return GST_PAD_PROBE_OK;
    }
    if (!guard->reported.exchange(true)) {
        g_printerr("live555: damaged pictures of a requested file are left out\n");
    }
    return GST_PAD_PROBE_DROP;
}

void FreeGuard(gpointer data) {
    delete static_cast<Guard*>(data);
}

} // namespace

bool NalUnitsTileTheBuffer(const std::uint8_t* data, std::size_t size, unsigned lengthSize) {
    if (lengthSize < 1 || lengthSize > 4) {
        return false;
    }
    std::size_t at = 0;
    while (at < size) {
        if (size - at < lengthSize) {
            return false;
        }
        std::size_t length = 0;
        for (unsigned i = 0; i < lengthSize; ++i) {
            length = (length << 8) | data[at + i];
        }
        at += lengthSize;
        if (length == 0 || length > size - at) {
            return false;
        }
        at += length;
    }
    return size > 0;
}

void GuardNalFraming(GstElement* payloader) {
    GstElementFactory* factory = gst_element_get_factory(payloader);
    const char* name = factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : nullptr;
    if (!name || (std::strcmp(name, "rtph264pay") != 0 && std::strcmp(name, "rtph265pay") != 0)) {
        return;
    }
    GstPad* sink = gst_element_get_static_pad(payloader, "sink");
    if (!sink) {
        return;
    }
    auto* guard = new Guard;
    guard->hevc = std::strcmp(name, "rtph265pay") == 0;
    gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, CheckBuffer, guard, FreeGuard);
    gst_object_unref(sink);
}

} // namespace qvlive
