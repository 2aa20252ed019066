// What the rest of a run knows about one input stream, fixed when its file is opened (after the stream
// probing, the -ss seek and the -r/-t/-to parsing) and only read from then on. Filter graphs and output
// streams take an input's timing from here, not from its file or its demuxer.
#pragma once

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>

struct AVStream;

namespace qvengine {

struct InputStreamFacts {
    int file_index = -1; // the file's position among the run's inputs
    int stream_index = -1; // the stream's position in its file
    const AVStream *stream = nullptr; // as the demuxer describes it (codec parameters, side data, disposition)
    AVRational time_base{0, 1}; // of the demuxed packets
    AVRational forced_rate{0, 0}; // input -r for this stream: decoded pictures are retimed to it; 0/0 if none
    AVRational guessed_rate{0, 0}; // video: the demuxer's idea of the picture rate, 0/0 when unknown
    bool cut_start = false; // the file has a -ss: decoded frames before range_start are dropped
    int64_t range_start = 0; // run-timeline position where the file's -ss/-t range starts, microseconds
    int64_t recording_time = INT64_MAX; // length of that range (-t, -to), microseconds; INT64_MAX: to the end

    bool rate_forced() const noexcept { return forced_rate.num > 0 && forced_rate.den > 0; }
    // The rate the stream's pictures stand for: the forced one, else the guess.
    AVRational frame_rate() const noexcept { return rate_forced() ? forced_rate : guessed_rate; }
    bool length_limited() const noexcept { return recording_time != INT64_MAX; }
    // Whether run-timeline position ts (microseconds) lies at or after the end of the range.
    bool past_range(int64_t ts) const noexcept { return length_limited() && ts - range_start >= recording_time; }
};

} // namespace qvengine
