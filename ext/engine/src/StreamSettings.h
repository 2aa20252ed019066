// What the command line asks of one output stream, parsed once from the output's options.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVStream;

namespace qvengine {

class FileOptions;

struct StreamSettings {
    AVRational frame_rate{0, 0}; // -r
    bool rate_given = false; // -r was given for this stream
    int width = 0, height = 0; // -s
    AVRational aspect{0, 0}; // -aspect
    AVPixelFormat pix_fmt = AV_PIX_FMT_NONE; // -pix_fmt
    int channels = 0; // -ac
    int sample_rate = 0; // -ar
    AVSampleFormat sample_fmt = AV_SAMPLE_FMT_NONE; // -sample_fmt
    int64_t max_frames = INT64_MAX; // -frames
    std::string bsf; // -bsf
    std::string filter; // -filter, -vf, -af
    std::string fps_mode; // "" or "auto"/"cfr": constant rate; "vfr", "passthrough", "drop": as filtered
    double qscale = -1; // -q: fixed quality scale of the encoder, < 0 when not asked for
};

// The settings of `o` whose stream specifiers select st of s (the last one of each option wins). 0, or a
// negative AVERROR after the bad value or specifier was logged; `out` is then incomplete.
int parse_stream_settings(const FileOptions &o, AVFormatContext *s, AVStream *st, StreamSettings &out);

} // namespace qvengine
