// One stream of an input file and its decoder: turns demuxed packets into frames with timestamps on the
// run's timeline (0 = the start of the converted range) and hands them to the filter graphs that use it.
#pragma once

#include "FFPtr.h"
#include "InputStreamFacts.h"

#include <utility>
#include <vector>

namespace qvengine {

class FileOptions;
class FilterGraph;
class InputFile;
class OutputStream;

class InputStream {
public:
    InputStream(InputFile &owner, AVStream *stream, const InputStreamFacts &stream_facts) noexcept
        : file(owner), st(stream), facts(stream_facts)
    {
    }

    AVMediaType type() const noexcept { return st->codecpar->codec_type; }
    bool used() const noexcept { return !graph_inputs.empty() || !copies.empty() || !subtitle_encoders.empty(); }
    bool decoding_needed() const noexcept { return !graph_inputs.empty() || !subtitle_encoders.empty(); }

    // Opens the decoder (the input's -c choice or the default for the codec) with the input's codec
    // options; only for streams that feed a filter graph.
    int open_decoder(const FileOptions &o);
    // Time base of the frames this stream hands to its graphs.
    AVRational frame_time_base() const noexcept;
    // Rate of the pictures handed on: the forced rate, else the decoder's (0/0 when unknown).
    AVRational frame_rate() const noexcept;
    // Properties of the frames as the decoder knows them now (format, picture size and aspect, sample rate
    // and layout), for a graph input that received no frame; unset when no decoder is open. 0 or AVERROR.
    int announced_shape(AVFrame *shape) const noexcept;
    // The open decoder (nullptr before open_decoder), read only: what it announced, such as a subtitle header.
    const AVCodecContext *decoder() const noexcept { return dec_.get(); }
    // Length of the converted range of the stream's file in seconds, NaN when unknown.
    double file_seconds() const noexcept;
    // Timestamp just after the last frame handed on (frame time base), AV_NOPTS_VALUE before any.
    // For video cut by the input's -t: the end of the last picture handed on.
    int64_t end_pts() const noexcept;
    // Decodes one packet (timestamps already on the run's timeline), or flushes on nullptr: then every
    // graph input fed by this stream gets its end of stream. Frames go to every graph that uses the stream.
    int decode(const AVPacket *pkt);
    // End of one pass of a looped input: hands on the frames the decoder still holds and resets it for
    // the next pass; the graphs are not ended.
    int drain_for_loop();

    InputFile &file;
    AVStream *st;
    std::vector<std::pair<FilterGraph *, int>> graph_inputs; // consumers through filter graphs
    std::vector<OutputStream *> copies; // consumers by stream copy
    std::vector<OutputStream *> subtitle_encoders; // consumers re-encoding subtitles
    const InputStreamFacts facts;
    bool flushed = false;
    bool past_end = false; // a packet at or after the input's -t end was read

private:
    int send_to_graphs(AVFrame *frame);
    int decode_subtitle(const AVPacket *pkt);
    void fix_timestamps(AVFrame *frame) noexcept;
    void fix_audio_timestamps(AVFrame *frame) noexcept;

    CodecContextPtr dec_;
    FramePtr frame_ = make_frame();
    int64_t next_pts_ = AV_NOPTS_VALUE; // expected pts of the next frame, frame time base
    int64_t cfr_count_ = 0;
    AVRational audio_tb_{0, 1}; // audio frames: 1/sample rate once the first frame was decoded
    int64_t rescale_last_ = AV_NOPTS_VALUE; // state of the exact sample-count rescaling
    int64_t sent_end_ = AV_NOPTS_VALUE; // end of the last frame handed on
};

} // namespace qvengine
