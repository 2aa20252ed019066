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
        InputStream *ist = nullptr;
        std::string label;
        AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
        AVFilterContext *src = nullptr;
        std::deque<FramePtr> queued; // frames received before configuration
        FramePtr params;             // first frame's properties (a reference to it)
        FramePtr shape;              // properties the configured source was built with (no pixels)
        bool eof = false;
    };
    struct Output {
        OutputStream *ost = nullptr;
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

    const std::string description;
    const bool simple;
    std::vector<Input> inputs;
    std::vector<Output> outputs;

private:
    int configure_if_ready();
    int configure();
    int make_source(AVFilterGraph *g, Input &in, int idx, AVFilterContext **last);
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
