// Options of one input or output file of a command line.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/avutil.h>
}

#include "qvengine.h"

#include <string>
#include <vector>

namespace qvengine {

// A per-stream option value; specifier is the stream specifier after the option name ("v", "a:0", "" = all).
struct SpecValue {
    std::string specifier;
    std::string value;
};

// Options of one input or output file. Options the engine does not handle itself are routed by name
// (opt_default) into the codec, format, scaler and resampler dictionaries of `dicts`.
class FileOptions {
public:
    FileOptions() = default;
    FileOptions(const FileOptions &) = delete;
    FileOptions &operator=(const FileOptions &) = delete;
    ~FileOptions();

    std::string url;
    std::string format;
    int64_t start_time = AV_NOPTS_VALUE; // -ss, microseconds
    int64_t recording_time = INT64_MAX; // -t, microseconds
    int64_t stop_time = INT64_MAX; // -to, microseconds
    std::vector<SpecValue> codec_names; // -c, -codec, -vcodec, -acodec, -scodec
    std::vector<SpecValue> frame_rates; // -r
    std::vector<SpecValue> frame_sizes; // -s
    std::vector<SpecValue> aspect_ratios; // -aspect
    std::vector<SpecValue> pix_fmts; // -pix_fmt
    std::vector<SpecValue> audio_channels; // -ac
    std::vector<SpecValue> sample_rates; // -ar
    std::vector<SpecValue> sample_fmts; // -sample_fmt
    std::vector<SpecValue> filters; // -filter, -vf, -af
    std::vector<SpecValue> bitstream_filters; // -bsf, -vbsf, -absf
    std::vector<SpecValue> metadata; // -metadata[:specifier], value "key=value"
    std::vector<SpecValue> max_frames; // -frames, -vframes, -aframes
    std::vector<SpecValue> qscales; // -q, -qscale: fixed quality scale of the encoder
    std::vector<SpecValue> fps_modes; // -fps_mode (a global -vsync comes first, so these win)
    std::vector<std::string> stream_maps; // -map
    int64_t input_ts_offset = 0; // -itsoffset, microseconds added to the input's timestamps
    int stream_loop = 0; // -stream_loop: extra passes over the input, -1 = endless
    bool video_disable = false;
    bool audio_disable = false;
    bool subtitle_disable = false;
    bool data_disable = false;
    bool rate_emulation = false; // -re
    bool shortest = false; // -shortest: the output ends with its shortest stream
    bool autorotate = true; // input: turn pictures upright by their display matrix
    bool no_global_metadata = false; // -map_metadata -1
    bool no_chapters = false; // -map_chapters -1
    TFfmpegContext dicts{}; // codec_opts, format_opts, sws_dict, swr_opts
    std::string output_only; // first option given that only an output takes ("" = none)
    std::string input_only; // first option given that only an input takes ("" = none)
};

} // namespace qvengine
