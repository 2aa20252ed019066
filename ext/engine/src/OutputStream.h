// One stream of an output file: either encoded from a filter graph output (with the scaling, format,
// rate and cut the output asks for at the end of that graph) or copied packet by packet from an input
// stream; bitstream filters apply to both. Frames about to be encoded are offered to the caller's
// video/audio hand-over first.
#pragma once

#include "FFPtr.h"
#include "StreamSettings.h"

#include <cstdint>
#include <string>

namespace qvengine {

class FileOptions;
class FilterGraph;
class InputStream;
class OutputFile;
class RunControl;

class OutputStream {
public:
    OutputStream(OutputFile &owner, AVStream *stream, RunControl &control) noexcept
        : of(owner), st(stream), control_(control)
    {
    }

    AVMediaType type() const noexcept { return st->codecpar->codec_type; }

    // Parses this stream's settings from the output's options (see StreamSettings.h) once, before the
    // stream is set up.
    int read_settings();
    // Stream copy: parameters from the source stream; ready at once.
    int init_copy();
    // Appends the output's processing to a graph output pad and ends it with a sink (*sink).
    int build_output_chain(AVFilterGraph *g, AVFilterContext *from, int pad, AVFilterContext **sink);
    // Opens the encoder with the parameters the configured sink delivers.
    int init_encoder(AVFilterContext *sink);

    // A filtered frame (pts in the sink's time base); ignored once the stream is finished.
    int encode_frame(AVFrame *frame);
    // Subtitles re-encoded from the source's decoder (text to text, pictures to pictures).
    int init_subtitle_encoder();
    // A decoded subtitle, pts in microseconds on the run's timeline.
    int encode_subtitle(AVSubtitle &sub);
    // A demuxed packet of the source (timestamps on the run's timeline, source time base).
    int copy_packet(const AVPacket *pkt);
    // Flushes the encoder and bitstream filters; the stream takes nothing more.
    int finish();

    OutputFile &of;
    AVStream *st;
    const InputStream *source = nullptr; // the input stream behind a copy or a simple graph (read only)
    bool copy = false;
    const AVCodec *codec = nullptr;
    FilterGraph *graph = nullptr;
    std::string filter_text;
    bool initialized = false;
    bool finished = false;

private:
    int output_packet(AVPacket *pkt);
    int send_to_muxer(AVPacket *pkt);
    int receive_packets();
    int init_bsf(AVRational tb_in);
    int append_cut(AVFilterGraph *g, AVFilterContext **last, int *pad);
    int finish_chain(AVFilterGraph *g, AVFilterContext *last, int pad, AVFilterContext **sink);
    bool needs_even_size() const;
    int hand_over_video(AVFrame *frame, AVFrame **to_encode);
    std::string pixel_formats() const;
    bool constant_rate() const noexcept
    {
        return settings_.fps_mode.empty() || settings_.fps_mode == "auto" || settings_.fps_mode == "cfr";
    }

    RunControl &control_;
    CodecContextPtr enc_;
    BsfPtr bsf_;
    AVFilterContext *sink_ = nullptr;
    PacketPtr pkt_ = make_packet();

    StreamSettings settings_; // from the command line; the rate also follows a rate forced on the source
    AVFilterContext *even_scaler_ = nullptr; // the scale to an even size of the graph being configured, if any

    int64_t frames_ = 0;
    int64_t last_video_pts_ = INT64_MIN;
    bool copy_started_ = false;

    // Hand-over of pictures to the caller: the engine's frame as 32-bit pixels and back.
    SwsPtr to_bgra_, from_bgra_;
    FramePtr bgra_, modified_;
};

} // namespace qvengine
