// One libavfilter graph of a run: a simple graph (-vf/-af, or a pass-through) between one input stream
// and one output stream, or a complex graph (-filter_complex) with any number of both. The graph is
// configured once every input has delivered its first frame (or ended), so it is built with the real
// frame parameters; frames that arrive earlier wait in a queue.
#pragma once

#include "FFPtr.h"

#include <deque>
#include <string>
#include <vector>

namespace qvengine {

class InputStream;
class OutputStream;

class FilterGraph {
public:
    struct Input {
        const InputStream *ist = nullptr; // the decoded stream feeding this input (read only), or
        FilterGraph *from_graph = nullptr; // the complex graph whose output `from_out` feeds it
        int from_out = -1;
        std::string label;
        AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
        AVFilterContext *src = nullptr;
        std::deque<FramePtr> queued; // frames received before configuration
        FramePtr params; // first frame's properties (a reference to it)
        FramePtr shape; // properties the configured source was built with (no pixels)
        int64_t next_pts = AV_NOPTS_VALUE; // graph-fed input: end of the last frame received
        bool eof = false;
    };
    struct Output {
        OutputStream *ost = nullptr; // the output stream encoding this output, or
        FilterGraph *to_graph = nullptr; // the complex graph whose input `to_in` it feeds
        int to_in = -1;
        std::string label;
        AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
        AVFilterContext *sink = nullptr;
        bool eof = false;
    };

    FilterGraph(std::string graph_description, bool is_simple, int nb_threads) noexcept
        : description(std::move(graph_description)), simple(is_simple), nb_threads_(nb_threads)
    {
    }

    // Parses the description to learn its unconnected inputs and outputs (labels and media types).
    int describe_pads();
    // A decoded frame for input idx (the graph takes its own reference), or the end of that input.
    int send_frame(int idx, AVFrame *frame);
    int send_eof(int idx);
    // Moves every frame the outputs have ready to their output streams; with `drain`, also asks the graph
    // for frames still held back.
    int reap(bool drain);
    bool configured() const noexcept { return graph_ != nullptr; }
    // Whether any output still leads to an output stream that takes frames (through chained graphs too).
    bool needed(int depth = 0) const noexcept;
    // Length in seconds of the longest input stream feeding this graph (through chained graphs), NaN
    // when unknown.
    double input_seconds(int depth = 0) const noexcept;

    const std::string description;
    const bool simple;
    std::vector<Input> inputs;
    std::vector<Output> outputs;

private:
    int configure_if_ready();
    int configure();
    int make_source(AVFilterGraph *g, Input &in, int idx, AVFilterContext **last);
    int64_t input_end_pts(const Input &in) const noexcept;
    static bool shape_changed(const AVFrame *shape, const AVFrame *frame) noexcept;
    int reconfigure(int idx, AVFrame *frame);

    const int nb_threads_;
    FilterGraphPtr graph_;
    bool reconfiguring_ = false; // draining the old graph: its end is not the streams' end
    FramePtr frame_ = make_frame();
};

// Adds filter `name` with `args` after (*last, *pad) and moves the chain's end to it.
int append_filter(AVFilterGraph *g, AVFilterContext **last, int *pad, const char *name, const std::string &args);

} // namespace qvengine
