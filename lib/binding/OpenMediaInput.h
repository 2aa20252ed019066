// The one way the components open an input: through the shim (so registered protocols and formats are
// reachable), with the caller's interrupt callback, and the stream analysis that follows.
#pragma once

#include "binding/FFPtr.h"

#include <string>

namespace quorvex {

struct TMediaInputRequest {
    std::string Url;
    std::string Format;                    // demuxer name, trimmed; empty: guessed from the data
    AVIOInterruptCB Interrupt{};           // asked during every blocking call of the input
    const AVCodec* VideoDecoder = nullptr; // forced for the video streams, or null
};

struct TMediaInput {
    TInputPtr Input; // null when the open failed
    int Error = 0;   // FFmpeg's code of a failed open
};

// Opens the request's URL with formatOptions (consumed as avformat_open_input does: what nobody took stays
// in them). "scan_all_pmts" is set for the open unless the options set it. Throws "Unknown input format
// 'NAME'" when Format names no demuxer.
TMediaInput OpenMediaInput(const TMediaInputRequest& request, AVDictionary** formatOptions);

// Analyses the streams of input with the decoder options of context (null: none); FFmpeg's result. Throws
// "Could not set up stream options" when the options name streams wrongly.
int FindStreamInfo(AVFormatContext* input, TFfmpegContext* context);

} // namespace quorvex
