// Demuxing of one input file: opening through the shim (registered schemes and formats included),
// the start position (-ss), the length limit (-t/-to) and the shift of every timestamp onto the run's
// timeline, which starts at 0.
#pragma once

#include "FFPtr.h"
#include "InputStream.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace qvengine {

class RunControl;

struct InputContextCloser {
    void operator()(AVFormatContext *c) const noexcept;
};
using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextCloser>;

class InputFile {
public:
    InputFile(FileOptions &options, int file_index, RunControl &control) noexcept
        : opts(options), index(file_index), control_(control)
    {
    }

    int open();
    // Reads the next packet into pkt with its timestamps on the run's timeline. 0, AVERROR_EOF at the end
    // of the file or of its -t range, AVERROR(EAGAIN) when a live source has nothing yet, or another error.
    int read_packet(AVPacket *pkt);
    // Length of the converted range of this file in seconds (after -ss and -t), NaN when unknown.
    double duration_seconds() const noexcept;

    FileOptions &opts;
    const int index;
    InputContextPtr ic;
    std::vector<std::unique_ptr<InputStream>> streams;
    bool copy_ts = false; // -copyts, set before open(): timestamps are not moved to 0
    int64_t ts_offset = 0; // added to every timestamp, microseconds
    int64_t range_start = 0; // run-timeline position where the -ss/-t range starts, microseconds
    int64_t recording_time = INT64_MAX; // length limit, microseconds
    int64_t last_ts = INT64_MIN; // timeline position of the last packet read, microseconds
    bool eof = false;

private:
    static int interrupt_cb(void *opaque) noexcept;
    int apply_input_options(AVDictionary **format_opts, const AVInputFormat *fmt);
    int add_streams();
    // Gives a DVD subpicture stream without a header the one a VobSub index supplies, from its decoder
    // options palette and canvas_size (else the first picture stream's size). 0 or AVERROR.
    int add_subpicture_header(AVStream *st);
    int restart_loop();
    void bridge_discontinuity(AVPacket *pkt, const AVStream *st);

    RunControl &control_;
    std::chrono::steady_clock::time_point start_wall_{};
    bool first_read_ = true;
    int loops_left_ = 0; // further passes of -stream_loop, -1 = endless
    int64_t loop_offset_ = 0; // added for the passes so far, microseconds
    int64_t loop_length_ = 0; // end of the latest packet of the first pass, microseconds from the file start
    // Formats whose timestamps may restart (MPEG program and transport streams, e.g. a VOB holding two
    // titles): a jump of an audio or video stream's time stamps is taken out of the timeline.
    int64_t discont_offset_ = 0; // microseconds, added to every timestamp after the jumps so far
    std::vector<int64_t> next_dts_; // per stream: where its next packet is expected, microseconds
    std::vector<int64_t> last_dts_; // per stream: the latest packet's timeline position, microseconds
};

} // namespace qvengine
