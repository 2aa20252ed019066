/*
 * Runs one filtergraph of a conversion: frames come from decoded input streams or from outputs of
 * other complex graphs, and filtered frames go to encoder streams or on to further graphs. The
 * real graph is built lazily. send_frame queues copies of frames until each input has a first
 * frame or has ended; configure then builds sources from those frames, links the sinks, opens the
 * encoders and replays the queue. reap pulls ready frames from every sink and forwards them, and a
 * sink's EOF finishes its stream or ends the downstream graph's input. A simple graph whose input
 * changes shape mid-stream is drained and rebuilt by reconfigure.
 */
#include "FilterGraph.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "CommandLine.h"
#include "Compat.h"
#include "EngineLog.h"
#include "InputStream.h"
#include "OutputFile.h"
#include "OutputStream.h"

#include <cmath>
#include <cstdio>

namespace qvengine {

namespace {
// Chains of complex graphs deeper than this are taken as loops.
constexpr int kMaxChainDepth = 64;
} // namespace

namespace {

// Formats microseconds as seconds with six decimals for the trim/atrim arguments, e.g. 1500000
// gives "1.500000".
std::string seconds_text(int64_t us)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", us / 1e6);
    return buf;
}

// Joins every entry as key=value pairs separated by ':', e.g. flags=lanczos and threads=2 give
// "flags=lanczos:threads=2"; a null dictionary gives an empty string.
std::string dict_to_args(const AVDictionary *d)
{
    std::string s;
    const AVDictionaryEntry *e = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so each pass moves to the next
    // one.
    while ((e = av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX))) {
        if (!s.empty())
            s += ':';
        s += e->key;
        s += '=';
        s += e->value;
    }
    return s;
}

} // namespace

// Creates filter `name` in g and links it after pad *pad of *last; on success *last is the new
// filter and *pad 0, so repeated calls chain filters one after another. Empty args create the
// filter with its defaults.
int append_filter(AVFilterGraph *g, AVFilterContext **last, int *pad, const char *name, const std::string &args)
{
    const AVFilter *f = avfilter_get_by_name(name);
    if (!f) {
        log_error("Filter '%s' is not available in this FFmpeg build\n", name);
        return AVERROR_FILTER_NOT_FOUND;
    }
    AVFilterContext *ctx = nullptr;
    int ret = avfilter_graph_create_filter(&ctx, f, nullptr, args.empty() ? nullptr : args.c_str(), nullptr, g);
    if (ret < 0) {
        log_error("Error creating filter %s=%s: %s\n", name, args.c_str(), error_text(ret).c_str());
        return ret;
    }
    if ((ret = avfilter_link(*last, static_cast<unsigned>(*pad), ctx, 0)) < 0)
        return ret;
    *last = ctx;
    *pad = 0;
    return 0;
}

// Parses the description into a throwaway graph only to record the label and media type of each
// open input and output pad, in the parser's order; configure later indexes inputs and outputs by
// that same order. A simple graph must have exactly one input and one output of one type.
int FilterGraph::describe_pads()
{
    FilterGraphPtr g(avfilter_graph_alloc());
    if (!g)
        return AVERROR(ENOMEM);
    AVFilterInOut *ins = nullptr, *outs = nullptr;
    int ret = avfilter_graph_parse2(g.get(), description.c_str(), &ins, &outs);
    // Taking ownership before checking ret frees the pad lists on the error path too.
    FilterInOutPtr ins_owner(ins), outs_owner(outs);
    if (ret < 0) {
        log_error("Error parsing filtergraph '%s': %s\n", description.c_str(), error_text(ret).c_str());
        return ret;
    }
    for (AVFilterInOut *cur = ins; cur; cur = cur->next) {
        Input in;
        in.label = cur->name ? cur->name : "";
        in.type = avfilter_pad_get_type(cur->filter_ctx->input_pads, cur->pad_idx);
        inputs.push_back(std::move(in));
    }
    for (AVFilterInOut *cur = outs; cur; cur = cur->next) {
        Output out;
        out.label = cur->name ? cur->name : "";
        out.type = avfilter_pad_get_type(cur->filter_ctx->output_pads, cur->pad_idx);
        outputs.push_back(std::move(out));
    }
    if (simple && (inputs.size() != 1 || outputs.size() != 1 || inputs[0].type != outputs[0].type)) {
        log_error("Simple filtergraph '%s' was expected to have exactly 1 input and 1 output of the same "
                  "type.\n",
                  description.c_str());
        return AVERROR(EINVAL);
    }
    return 0;
}

// True while some open output still leads to an encoder stream not yet finished, or to an open
// input of a downstream graph that is itself needed. Beyond kMaxChainDepth the chain counts as a
// loop and yields false.
bool FilterGraph::needed(int depth) const noexcept
{
    if (depth > kMaxChainDepth)
        return false;
    for (const Output &out : outputs) {
        if (out.eof)
            continue;
        if (out.ost && !out.ost->finished)
            return true;
        if (out.to_graph && !out.to_graph->inputs[static_cast<size_t>(out.to_in)].eof &&
            out.to_graph->needed(depth + 1))
            return true;
    }
    return false;
}

// The furthest position, in seconds, over all inputs: a stream input gives its file_seconds, a
// graph-fed one the value of the graph feeding it. Inputs at NAN, 3.2 and 5.0 give 5.0; NAN when
// none has a value.
double FilterGraph::input_seconds(int depth) const noexcept
{
    double d = NAN;
    if (depth > kMaxChainDepth)
        return d;
    for (const Input &in : inputs) {
        const double x = in.ist          ? in.ist->file_seconds()
                         : in.from_graph ? in.from_graph->input_seconds(depth + 1)
                                         : NAN;
        if (!std::isnan(x))
            d = std::isnan(d) ? x : std::max(d, x);
    }
    return d;
}

// The pts at which an ended input is closed: the stream's own end_pts, or next_pts, the end of the
// last frame received from the feeding graph.
int64_t FilterGraph::input_end_pts(const Input &in) const noexcept
{
    return in.ist ? in.ist->end_pts() : in.next_pts;
}

// A source fed by the output of another complex graph: built from that output's time base and rate and
// the first frame's properties.
static int make_graph_fed_source(AVFilterGraph *g, FilterGraph::Input &in, int idx, AVFilterContext **last)
{
    const bool video = in.type == AVMEDIA_TYPE_VIDEO;
    const AVFrame *f = in.params.get();
    if (!f) {
        log_error("Filtergraph input '%s' received no frame from the graph feeding it\n", in.label.c_str());
        return AVERROR(EINVAL);
    }
    // Time base and frame rate come from the feeding graph's sink, the base in which that graph
    // hands its frames over.
    AVFilterContext *upstream = in.from_graph->outputs[static_cast<size_t>(in.from_out)].sink;
    char name[64];
    std::snprintf(name, sizeof name, "in_graph_%d", idx);
    AVFilterContext *src = avfilter_graph_alloc_filter(g, avfilter_get_by_name(video ? "buffer" : "abuffer"), name);
    if (!src)
        return AVERROR(ENOMEM);
    AVBufferSrcParameters *par = av_buffersrc_parameters_alloc();
    if (!par)
        return AVERROR(ENOMEM);
    par->time_base = av_buffersink_get_time_base(upstream);
    par->format = f->format;
    int ret = 0;
    if (video) {
        par->width = f->width;
        par->height = f->height;
        par->sample_aspect_ratio = f->sample_aspect_ratio;
        par->frame_rate = av_buffersink_get_frame_rate(upstream);
    } else {
        par->sample_rate = f->sample_rate;
        ret = av_channel_layout_copy(&par->ch_layout, &f->ch_layout);
    }
    // shape records what this source was built for.
    in.shape = make_frame();
    if (ret >= 0 && !in.shape)
        ret = AVERROR(ENOMEM);
    if (ret >= 0) {
        in.shape->format = par->format;
        in.shape->width = par->width;
        in.shape->height = par->height;
        in.shape->sample_rate = par->sample_rate;
        ret = av_channel_layout_copy(&in.shape->ch_layout, &par->ch_layout);
    }
    if (ret >= 0)
        ret = av_buffersrc_parameters_set(src, par);
    // The source keeps its own copy of the parameters, so par and its layout are freed on every
    // path after the allocation.
    av_channel_layout_uninit(&par->ch_layout);
    av_free(par);
    if (ret < 0 || (ret = avfilter_init_str(src, nullptr)) < 0)
        return ret;
    in.src = src;
    *last = src;
    return 0;
}

// Builds the buffer or abuffer source of input idx, named by file, stream and pad index, and
// returns the last filter of its chain in *last; inputs fed by another graph go to
// make_graph_fed_source.
int FilterGraph::make_source(AVFilterGraph *g, Input &in, int idx, AVFilterContext **last)
{
    if (!in.ist)
        return make_graph_fed_source(g, in, idx, last);
    const InputStream &ist = *in.ist;
    const InputStreamFacts &facts = ist.facts;
    const bool video = in.type == AVMEDIA_TYPE_VIDEO;
    // Built from the first frame, or from what the decoder announced when the input ended without one.
    FramePtr announced;
    const AVFrame *f = in.params.get();
    // An input that ended before decoding any frame has no params; the decoder's announced shape
    // is used so the graph can still be configured and its outputs ended.
    if (!f) {
        announced = make_frame();
        int err = announced ? ist.announced_shape(announced.get()) : AVERROR(ENOMEM);
        if (err < 0)
            return err;
        f = announced.get();
    }
    char name[64];
    std::snprintf(name, sizeof name, "in_%d_%d_%d", facts.file_index, facts.stream_index, idx);
    AVFilterContext *src = avfilter_graph_alloc_filter(g, avfilter_get_by_name(video ? "buffer" : "abuffer"), name);
    if (!src)
        return AVERROR(ENOMEM);
    AVBufferSrcParameters *par = av_buffersrc_parameters_alloc();
    if (!par)
        return AVERROR(ENOMEM);
    par->time_base = ist.frame_time_base();
    par->format = f->format;
    int ret = 0;
    if (video) {
        par->width = f->width;
        par->height = f->height;
        par->sample_aspect_ratio = f->sample_aspect_ratio;
        par->frame_rate = ist.frame_rate();
        // Hardware-decoded frames pass their frames context on to the source.
        if (f->hw_frames_ctx)
            par->hw_frames_ctx = f->hw_frames_ctx;
    } else {
        par->sample_rate = f->sample_rate;
        ret = av_channel_layout_copy(&par->ch_layout, &f->ch_layout);
        // A layout holding only a channel count gets the default layout for that count, e.g. 2
        // channels become stereo.
        if (ret >= 0 && par->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            const int n = par->ch_layout.nb_channels;
            av_channel_layout_uninit(&par->ch_layout);
            av_channel_layout_default(&par->ch_layout, n);
        }
    }
    // A negative format, or a non-positive width or sample rate, means neither the frame nor the
    // decoder gave a usable shape.
    if (ret >= 0 && (par->format < 0 || (video ? par->width <= 0 : par->sample_rate <= 0))) {
        log_error("Cannot determine the format of input stream #%d:%d\n", facts.file_index, facts.stream_index);
        ret = AVERROR(EINVAL);
    }
    if (ret >= 0) {
        in.shape = make_frame();
        if (!in.shape)
            ret = AVERROR(ENOMEM);
        else {
            in.shape->format = par->format;
            in.shape->width = par->width;
            in.shape->height = par->height;
            in.shape->sample_rate = par->sample_rate;
            ret = av_channel_layout_copy(&in.shape->ch_layout, &par->ch_layout);
        }
    }
    if (ret >= 0)
        ret = av_buffersrc_parameters_set(src, par);
    av_channel_layout_uninit(&par->ch_layout);
    av_free(par);
    if (ret < 0 || (ret = avfilter_init_str(src, nullptr)) < 0)
        return ret;
    in.src = src;
    *last = src;

    // The input's -ss and (for audio) -t: frames before the start position (decoded from the preceding key
    // frame) and samples after the end are cut here.
    std::string args;
    // E.g. range_start 10000000 and recording_time 5000000 on audio give
    // "start=10.000000:end=15.000000".
    if (facts.cut_start)
        args = "start=" + seconds_text(facts.range_start);
    if (facts.length_limited() && !video) // video is cut by the input stream itself
        args +=
            (args.empty() ? "" : ":") + std::string("end=") + seconds_text(facts.range_start + facts.recording_time);
    if (!args.empty()) {
        int pad = 0;
        return append_filter(g, last, &pad, video ? "trim" : "atrim", args);
    }
    return 0;
}

// Builds the real graph: each input's source linked to its pad, each output either a bare sink
// feeding another graph or the output stream's own chain; then configures it, opens the encoders
// from their sinks, replays queued frames and closes inputs that already ended. A failure before
// configuration frees the partial graph and leaves graph_ unset.
int FilterGraph::configure()
{
    FilterGraphPtr g(avfilter_graph_alloc());
    if (!g)
        return AVERROR(ENOMEM);
    g->nb_threads = nb_threads_;
    // Scaler and resampler options come from the file of the first output.
    const FileOptions *of_opts = outputs.empty() || !outputs[0].ost ? nullptr : &outputs[0].ost->of.opts;
    // Given scaler options replace this whole string, bicubic included.
    std::string sws = "flags=bicubic";
    if (of_opts && of_opts->dicts.sws_dict)
        sws = dict_to_args(of_opts->dicts.sws_dict);
    // The graph owns this copy and frees it with itself.
    g->scale_sws_opts = av_strdup(sws.c_str());
    if (of_opts && of_opts->dicts.swr_opts)
        av_opt_set(g.get(), "aresample_swr_opts", dict_to_args(of_opts->dicts.swr_opts).c_str(), 0);

    AVFilterInOut *ins = nullptr, *outs = nullptr;
    int ret = avfilter_graph_parse2(g.get(), description.c_str(), &ins, &outs);
    FilterInOutPtr ins_owner(ins), outs_owner(outs);
    if (ret < 0) {
        log_error("Error parsing filtergraph '%s': %s\n", description.c_str(), error_text(ret).c_str());
        return ret;
    }
    int idx = 0;
    // inputs[idx] matches this pad because describe_pads recorded the pads in the same parse
    // order.
    for (AVFilterInOut *cur = ins; cur; cur = cur->next, idx++) {
        AVFilterContext *last = nullptr;
        if ((ret = make_source(g.get(), inputs[idx], idx, &last)) < 0)
            return ret;
        if ((ret = avfilter_link(last, 0, cur->filter_ctx, static_cast<unsigned>(cur->pad_idx))) < 0)
            return ret;
    }
    idx = 0;
    for (AVFilterInOut *cur = outs; cur; cur = cur->next, idx++) {
        Output &out = outputs[idx];
        // A bare buffersink here is what make_graph_fed_source of the downstream graph reads its
        // time base and rate from.
        if (out.to_graph) {
            const bool video = out.type == AVMEDIA_TYPE_VIDEO;
            char name[64];
            std::snprintf(name, sizeof name, "to_graph_%d", idx);
            ret = avfilter_graph_create_filter(&out.sink, avfilter_get_by_name(video ? "buffersink" : "abuffersink"),
                                               name, nullptr, nullptr, g.get());
            if (ret < 0 || (ret = avfilter_link(cur->filter_ctx, static_cast<unsigned>(cur->pad_idx), out.sink, 0)) < 0)
                return ret;
            continue;
        }
        if ((ret = out.ost->build_output_chain(g.get(), cur->filter_ctx, cur->pad_idx, &out.sink)) < 0)
            return ret;
    }
    if ((ret = avfilter_graph_config(g.get(), nullptr)) < 0) {
        log_error("Error configuring filtergraph '%s': %s\n", description.c_str(), error_text(ret).c_str());
        return ret;
    }
    graph_ = std::move(g);
    // Encoders open before any frame is pushed, because reap hands frames straight to them.
    for (Output &out : outputs)
        if (out.ost && (ret = out.ost->init_encoder(out.sink)) < 0)
            return ret;

    // Frames that waited for the configuration, then the ends that were already reached.
    for (Input &in : inputs) {
        // Queued frames go in arrival order, each followed by a reap; without KEEP_REF the source
        // takes the frame's data and f frees only the empty frame.
        while (!in.queued.empty()) {
            FramePtr f = std::move(in.queued.front());
            in.queued.pop_front();
            if ((ret = av_buffersrc_add_frame_flags(in.src, f.get(), AV_BUFFERSRC_FLAG_PUSH)) < 0)
                return ret;
            if ((ret = reap(false)) < 0)
                return ret;
        }
        // The source exists now, so the first frame is no longer needed.
        in.params.reset();
        // An input that ended while the graph waited is closed now, at its end pts.
        if (in.eof && (ret = av_buffersrc_close(in.src, input_end_pts(in), AV_BUFFERSRC_FLAG_PUSH)) < 0)
            return ret;
    }
    bool all_ended = true;
    for (const Input &in : inputs)
        all_ended &= in.eof;
    // When every input has already ended, reap drains the graph so its outputs finish at once.
    return reap(all_ended);
}

// Builds the graph only once every input has a first frame or has ended; until then it returns 0
// and frames keep queueing. With inputs A and B, frames on A wait until B sends a frame or its
// end.
int FilterGraph::configure_if_ready()
{
    for (const Input &in : inputs)
        if (!in.params && !in.eof)
            return 0;
    return configure();
}

// Compares frame with the shape its source was built for: audio (samples or a rate set) by format,
// rate and layout, video by format, width and height. No shape yet means no change.
bool FilterGraph::shape_changed(const AVFrame *shape, const AVFrame *frame) noexcept
{
    if (!shape)
        return false;
    if (frame->nb_samples > 0 || frame->sample_rate > 0)
        return shape->format != frame->format || shape->sample_rate != frame->sample_rate ||
               av_channel_layout_compare(&shape->ch_layout, &frame->ch_layout) != 0;
    return shape->format != frame->format || shape->width != frame->width || shape->height != frame->height;
}

// A source whose frames change format, size, rate or layout mid-stream: the old graph is drained into the
// encoders and a new one is built for the new frames, ending in what the encoders were opened with.
int FilterGraph::reconfigure(int idx, AVFrame *frame)
{
    Input &in = inputs[static_cast<size_t>(idx)];
    // While set, reap treats a sink's EOF as the end of the old graph only: outputs stay open and
    // no stream is finished.
    reconfiguring_ = true;
    // Closing at the new frame's pts lets the old graph flush every frame before it.
    int ret = av_buffersrc_close(in.src, frame->pts, AV_BUFFERSRC_FLAG_PUSH);
    if (ret >= 0)
        ret = reap(true);
    reconfiguring_ = false;
    if (ret < 0)
        return ret;
    graph_.reset();
    // The sources belonged to the freed graph; configure makes new ones.
    for (Input &i : inputs)
        i.src = nullptr;
    // The changed frame shapes the new source; send_frame pushes the frame itself after this
    // returns.
    in.params.reset(av_frame_clone(frame));
    if (!in.params)
        return AVERROR(ENOMEM);
    log_verbose("Input '%s' changed its frame properties; filtergraph '%s' rebuilt\n", in.label.c_str(),
                description.c_str());
    return configure();
}

// Feeds a frame to input idx, leaving it with the caller (KEEP_REF, or a clone while queueing).
// Before configuration a copy is queued and the first frame kept as params; after, it is pushed
// and the sinks reaped without draining. Frames after the input ended are dropped.
int FilterGraph::send_frame(int idx, AVFrame *frame)
{
    Input &in = inputs[static_cast<size_t>(idx)];
    if (in.eof)
        return 0;
    // E.g. 1024 samples at 48000 Hz in a 1/48000 time base advance next_pts by 1024; video adds
    // its duration, or 1 when it has none.
    if (!in.ist && frame->pts != AV_NOPTS_VALUE) {
        const int64_t d = frame_duration(frame);
        const AVRational tb =
            av_buffersink_get_time_base(in.from_graph->outputs[static_cast<size_t>(in.from_out)].sink);
        in.next_pts = frame->pts + (frame->nb_samples > 0 && frame->sample_rate > 0
                                        ? av_rescale_q(frame->nb_samples, AVRational{1, frame->sample_rate}, tb)
                                        : (d > 0 ? d : 1));
    }
    // Only simple graphs are rebuilt; a complex graph gets frames of a new shape as they come.
    if (configured() && simple && shape_changed(in.shape.get(), frame)) {
        int ret = reconfigure(idx, frame);
        if (ret < 0)
            return ret;
    }
    if (configured()) {
        int ret = av_buffersrc_add_frame_flags(in.src, frame, AV_BUFFERSRC_FLAG_KEEP_REF | AV_BUFFERSRC_FLAG_PUSH);
        if (ret < 0) {
            log_error("Error while filtering input '%s' of filtergraph '%s': %s\n", in.label.c_str(),
                      description.c_str(), error_text(ret).c_str());
            return ret;
        }
        return reap(false);
    }
    FramePtr copy(av_frame_clone(frame));
    if (!copy)
        return AVERROR(ENOMEM);
    if (!in.params) {
        in.params.reset(av_frame_clone(frame));
        if (!in.params)
            return AVERROR(ENOMEM);
    }
    in.queued.push_back(std::move(copy));
    return configure_if_ready();
}

// Marks input idx ended, once; before configuration this may complete what configure_if_ready
// waits for, after it the source is closed at its end pts.
int FilterGraph::send_eof(int idx)
{
    Input &in = inputs[static_cast<size_t>(idx)];
    if (in.eof)
        return 0;
    in.eof = true;
    if (!configured())
        return configure_if_ready();
    int ret = av_buffersrc_close(in.src, input_end_pts(in), AV_BUFFERSRC_FLAG_PUSH);
    if (ret < 0)
        return ret;
    // Once every input has ended, whatever the filters still hold is asked for, so the outputs end now.
    bool all_ended = true;
    for (const Input &i : inputs)
        all_ended &= i.eof;
    return reap(all_ended);
}

// Hands every frame the sinks have ready to its encoder stream or to the input of the graph it
// feeds. Without drain, NO_REQUEST takes only frames already produced; with drain the sinks pull
// the filters on until they end.
int FilterGraph::reap(bool drain)
{
    if (!configured())
        return 0;
    for (Output &out : outputs) {
        while (!out.eof) {
            int ret = av_buffersink_get_frame_flags(out.sink, frame_.get(), drain ? 0 : AV_BUFFERSINK_FLAG_NO_REQUEST);
            // This output has nothing more for now; the next output is tried.
            if (ret == AVERROR(EAGAIN))
                break;
            if (ret == AVERROR_EOF) {
                if (reconfiguring_)
                    break;
                out.eof = true;
                // out.eof makes this happen once per output: the stream is finished or the
                // downstream input ended.
                ret = out.ost ? out.ost->finish() : out.to_graph->send_eof(out.to_in);
                if (ret < 0)
                    return ret;
                break;
            }
            if (ret < 0) {
                log_error("Error while filtering: %s\n", error_text(ret).c_str());
                return ret;
            }
            ret = out.ost ? out.ost->encode_frame(frame_.get()) : out.to_graph->send_frame(out.to_in, frame_.get());
            // frame_ is reused for every frame, so its reference is dropped after each hand-over.
            av_frame_unref(frame_.get());
            if (ret < 0)
                return ret;
        }
    }
    return 0;
}

} // namespace qvengine
