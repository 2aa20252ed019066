#include "FilterGraph.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "CommandLine.h"
#include "EngineLog.h"
#include "InputFile.h"
#include "InputStream.h"
#include "OutputFile.h"
#include "OutputStream.h"

#include <cstdio>

namespace qvengine {

namespace {

std::string seconds_text(int64_t us)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", us / 1e6);
    return buf;
}

std::string dict_to_args(const AVDictionary *d)
{
    std::string s;
    const AVDictionaryEntry *e = nullptr;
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

int FilterGraph::describe_pads()
{
    FilterGraphPtr g(avfilter_graph_alloc());
    if (!g)
        return AVERROR(ENOMEM);
    AVFilterInOut *ins = nullptr, *outs = nullptr;
    int ret = avfilter_graph_parse2(g.get(), description.c_str(), &ins, &outs);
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
                  "type.\n", description.c_str());
        return AVERROR(EINVAL);
    }
    return 0;
}

int FilterGraph::make_source(AVFilterGraph *g, Input &in, int idx, AVFilterContext **last)
{
    InputStream &ist = *in.ist;
    const bool video = in.type == AVMEDIA_TYPE_VIDEO;
    char name[64];
    std::snprintf(name, sizeof name, "in_%d_%d_%d", ist.file.index, ist.st->index, idx);
    AVFilterContext *src = avfilter_graph_alloc_filter(g, avfilter_get_by_name(video ? "buffer" : "abuffer"), name);
    if (!src)
        return AVERROR(ENOMEM);
    AVBufferSrcParameters *par = av_buffersrc_parameters_alloc();
    if (!par)
        return AVERROR(ENOMEM);
    par->time_base = ist.frame_time_base();
    const AVFrame *f = in.params.get();
    int ret = 0;
    if (video) {
        par->format = f ? f->format : ist.dec->pix_fmt;
        par->width = f ? f->width : ist.dec->width;
        par->height = f ? f->height : ist.dec->height;
        par->sample_aspect_ratio = f ? f->sample_aspect_ratio : ist.dec->sample_aspect_ratio;
        par->frame_rate = ist.forced_rate.num > 0 ? ist.forced_rate : ist.dec->framerate;
        if (f && f->hw_frames_ctx)
            par->hw_frames_ctx = f->hw_frames_ctx;
    } else {
        par->format = f ? f->format : ist.dec->sample_fmt;
        par->sample_rate = f ? f->sample_rate : ist.dec->sample_rate;
        ret = av_channel_layout_copy(&par->ch_layout, f ? &f->ch_layout : &ist.dec->ch_layout);
        if (ret >= 0 && par->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            const int n = par->ch_layout.nb_channels;
            av_channel_layout_uninit(&par->ch_layout);
            av_channel_layout_default(&par->ch_layout, n);
        }
    }
    if (ret >= 0 && (par->format < 0 || (video ? par->width <= 0 : par->sample_rate <= 0))) {
        log_error("Cannot determine the format of input stream #%d:%d\n", ist.file.index, ist.st->index);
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
    const InputFile &file = ist.file;
    std::string args;
    if (file.opts.start_time != AV_NOPTS_VALUE)
        args = "start=" + seconds_text(file.range_start);
    if (file.recording_time != INT64_MAX && !video) // video is cut by the input stream itself
        args += (args.empty() ? "" : ":") + std::string("end=") + seconds_text(file.range_start + file.recording_time);
    if (!args.empty()) {
        int pad = 0;
        return append_filter(g, last, &pad, video ? "trim" : "atrim", args);
    }
    return 0;
}

int FilterGraph::configure()
{
    FilterGraphPtr g(avfilter_graph_alloc());
    if (!g)
        return AVERROR(ENOMEM);
    g->nb_threads = nb_threads_;
    // Scaler and resampler options come from the file of the first output.
    const FileOptions *of_opts = outputs.empty() || !outputs[0].ost ? nullptr : &outputs[0].ost->of.opts;
    std::string sws = "flags=bicubic";
    if (of_opts && of_opts->dicts.sws_dict)
        sws = dict_to_args(of_opts->dicts.sws_dict);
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
        if ((ret = out.ost->build_output_chain(g.get(), cur->filter_ctx, cur->pad_idx, &out.sink)) < 0)
            return ret;
    }
    if ((ret = avfilter_graph_config(g.get(), nullptr)) < 0) {
        log_error("Error configuring filtergraph '%s': %s\n", description.c_str(), error_text(ret).c_str());
        return ret;
    }
    graph_ = std::move(g);
    for (Output &out : outputs)
        if ((ret = out.ost->init_encoder(out.sink)) < 0)
            return ret;

    // Frames that waited for the configuration, then the ends that were already reached.
    for (Input &in : inputs) {
        while (!in.queued.empty()) {
            FramePtr f = std::move(in.queued.front());
            in.queued.pop_front();
            if ((ret = av_buffersrc_add_frame_flags(in.src, f.get(), AV_BUFFERSRC_FLAG_PUSH)) < 0)
                return ret;
            if ((ret = reap(false)) < 0)
                return ret;
        }
        in.params.reset();
        if (in.eof && (ret = av_buffersrc_close(in.src, in.ist->end_pts(), AV_BUFFERSRC_FLAG_PUSH)) < 0)
            return ret;
    }
    bool all_ended = true;
    for (const Input &in : inputs)
        all_ended &= in.eof;
    return reap(all_ended);
}

int FilterGraph::configure_if_ready()
{
    for (const Input &in : inputs)
        if (!in.params && !in.eof)
            return 0;
    return configure();
}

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
    reconfiguring_ = true;
    int ret = av_buffersrc_close(in.src, frame->pts, AV_BUFFERSRC_FLAG_PUSH);
    if (ret >= 0)
        ret = reap(true);
    reconfiguring_ = false;
    if (ret < 0)
        return ret;
    graph_.reset();
    for (Input &i : inputs)
        i.src = nullptr;
    in.params.reset(av_frame_clone(frame));
    if (!in.params)
        return AVERROR(ENOMEM);
    log_verbose("Input stream #%d:%d changed its frame properties; filtergraph '%s' rebuilt\n", in.ist->file.index,
                in.ist->st->index, description.c_str());
    return configure();
}

int FilterGraph::send_frame(int idx, AVFrame *frame)
{
    Input &in = inputs[static_cast<size_t>(idx)];
    if (in.eof)
        return 0;
    if (configured() && simple && shape_changed(in.shape.get(), frame)) {
        int ret = reconfigure(idx, frame);
        if (ret < 0)
            return ret;
    }
    if (configured()) {
        int ret = av_buffersrc_add_frame_flags(in.src, frame, AV_BUFFERSRC_FLAG_KEEP_REF | AV_BUFFERSRC_FLAG_PUSH);
        if (ret < 0) {
            log_error("Error while filtering input stream #%d:%d: %s\n", in.ist->file.index, in.ist->st->index,
                      error_text(ret).c_str());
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

int FilterGraph::send_eof(int idx)
{
    Input &in = inputs[static_cast<size_t>(idx)];
    if (in.eof)
        return 0;
    in.eof = true;
    if (!configured())
        return configure_if_ready();
    int ret = av_buffersrc_close(in.src, in.ist->end_pts(), AV_BUFFERSRC_FLAG_PUSH);
    if (ret < 0)
        return ret;
    // Once every input has ended, whatever the filters still hold is asked for, so the outputs end now.
    bool all_ended = true;
    for (const Input &i : inputs)
        all_ended &= i.eof;
    return reap(all_ended);
}

int FilterGraph::reap(bool drain)
{
    if (!configured())
        return 0;
    for (Output &out : outputs) {
        while (!out.eof) {
            int ret = av_buffersink_get_frame_flags(out.sink, frame_.get(), drain ? 0 : AV_BUFFERSINK_FLAG_NO_REQUEST);
            if (ret == AVERROR(EAGAIN))
                break;
            if (ret == AVERROR_EOF) {
                if (reconfiguring_)
                    break;
                out.eof = true;
                if ((ret = out.ost->finish()) < 0)
                    return ret;
                break;
            }
            if (ret < 0) {
                log_error("Error while filtering: %s\n", error_text(ret).c_str());
                return ret;
            }
            ret = out.ost->encode_frame(frame_.get());
            av_frame_unref(frame_.get());
            if (ret < 0)
                return ret;
        }
    }
    return 0;
}

} // namespace qvengine
