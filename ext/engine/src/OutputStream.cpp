/*
 * Sets up and feeds one output stream, either by copying packets from an input stream or by
 * encoding frames from the end of a filter graph. read_settings parses the stream's options first.
 * build_output_chain then appends rate, cut, size and format filters ending in a buffersink, and
 * init_encoder opens the encoder from what that sink delivers; on a rebuilt graph it only
 * reattaches the open encoder. Encoded and copied packets go through the optional bitstream
 * filters to OutputFile::write_packet. Reaching the frame count or the end of the range calls
 * finish, which drains the encoder and the filters once; input after that is ignored.
 */
#include "OutputStream.h"

extern "C" {
#include <libavcodec/dv_profile.h>
#include <libavfilter/buffersink.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

#include "CommandLine.h"
#include "Compat.h"
#include "EngineLog.h"
#include "FilterGraph.h"
#include "InputStream.h"
#include "OutputFile.h"
#include "RunControl.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace qvengine {

namespace {

// Microseconds to decimal seconds for filter arguments, e.g. 1500000 gives "1.500000".
std::string seconds_text(int64_t us)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", us / 1e6);
    return buf;
}

// e.g. {30000, 1001} gives "30000/1001".
std::string rational_text(AVRational q)
{
    return std::to_string(q.num) + "/" + std::to_string(q.den);
}

} // namespace

int OutputStream::read_settings()
{
    const int ret = parse_stream_settings(of.opts, of.oc.get(), st, settings_);
    // filter_text is only replaced when parsing succeeded.
    if (ret >= 0)
        filter_text = settings_.filter;
    return ret;
}

int OutputStream::init_bsf(AVRational tb_in)
{
    // Without -bsf, bsf_ stays empty and st is left untouched.
    if (settings_.bsf.empty())
        return 0;
    AVBSFContext *raw = nullptr;
    int ret = av_bsf_list_parse_str(settings_.bsf.c_str(), &raw);
    if (ret < 0) {
        log_error("Error parsing bitstream filter sequence '%s': %s\n", settings_.bsf.c_str(), error_text(ret).c_str());
        return ret;
    }
    bsf_.reset(raw);
    // The chain starts from st->codecpar, so this must run after the copied or encoder parameters
    // are in place. Both callers set initialized only afterwards, so the header waits for it.
    if ((ret = avcodec_parameters_copy(bsf_->par_in, st->codecpar)) < 0)
        return ret;
    bsf_->time_base_in = tb_in;
    if ((ret = av_bsf_init(bsf_.get())) < 0) {
        log_error("Error initializing bitstream filter '%s': %s\n", settings_.bsf.c_str(), error_text(ret).c_str());
        return ret;
    }
    // The stream takes the chain's output parameters and time base, so the muxer describes what
    // the filters emit.
    if ((ret = avcodec_parameters_copy(st->codecpar, bsf_->par_out)) < 0)
        return ret;
    st->time_base = bsf_->time_base_out;
    return 0;
}

int OutputStream::init_copy()
{
    const AVStream *in = source->facts.stream;
    const AVCodecParameters *par = in->codecpar;
    int ret = avcodec_parameters_copy(st->codecpar, par);
    if (ret < 0)
        return ret;
    // Keep the source's codec tag only where the container maps it to the same codec.
    unsigned tag = 0;
    const AVOutputFormat *fmt = of.oc->oformat;
    // The tag is cleared only when the container has tag tables, maps the source's tag to a
    // different codec and has its own tag for this codec; otherwise the source tag is kept.
    if (fmt->codec_tag && av_codec_get_id(fmt->codec_tag, par->codec_tag) != par->codec_id &&
        av_codec_get_tag2(fmt->codec_tag, par->codec_id, &tag))
        st->codecpar->codec_tag = 0;
    // Copied packets are stamped in the source's time base, which init_bsf may still change.
    st->time_base = in->time_base;
    st->avg_frame_rate = in->avg_frame_rate;
    st->r_frame_rate = in->r_frame_rate;
    st->sample_aspect_ratio = in->sample_aspect_ratio;
    st->disposition = in->disposition;
    // -aspect is a display aspect and becomes a sample aspect when multiplied by height/width.
    // Example: 16/9 at 720x576 gives 16*576/(9*720) = 64/45.
    if (settings_.aspect.num > 0 && par->width > 0) {
        st->sample_aspect_ratio = av_mul_q(settings_.aspect, AVRational{par->height, par->width});
        st->codecpar->sample_aspect_ratio = st->sample_aspect_ratio;
    }
    // Stream-level side data (display matrix, stereo mode, ...) stays with the copied stream.
    for (int i = 0; i < in->nb_side_data; i++) {
        const AVPacketSideData &sd = in->side_data[i];
        uint8_t *dst = av_stream_new_side_data(st, sd.type, sd.size);
        if (!dst)
            return AVERROR(ENOMEM);
        std::memcpy(dst, sd.data, sd.size);
    }
    if ((ret = init_bsf(in->time_base)) < 0)
        return ret;
    initialized = true;
    return 0;
}

// The pixel formats the encoder may receive: the one asked for (or the encoder's closest), else every
// format the encoder takes, narrowed where the codec's profiles allow fewer.
std::string OutputStream::pixel_formats() const
{
    const AVPixelFormat *list = codec->pix_fmts;
    static constexpr AVPixelFormat kJpegFormats[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P,
                                                     AV_PIX_FMT_NONE};
    if (codec->id == AV_CODEC_ID_MJPEG)
        list = kJpegFormats; // full-range YUV is what the encoder takes at normal compliance
    // An explicit -pix_fmt gives a single name. If the encoder's list lacks it, the closest listed
    // format is taken with a warning; an encoder with no list gets the requested format unchecked.
    if (settings_.pix_fmt != AV_PIX_FMT_NONE) {
        AVPixelFormat chosen = settings_.pix_fmt;
        if (list) {
            bool supported = false;
            for (const AVPixelFormat *p = list; *p != AV_PIX_FMT_NONE; p++)
                supported |= *p == settings_.pix_fmt;
            if (!supported) {
                chosen = avcodec_find_best_pix_fmt_of_list(list, settings_.pix_fmt, 0, nullptr);
                log_warning("Incompatible pixel format '%s' for codec '%s', auto-selecting format '%s'\n",
                            av_get_pix_fmt_name(settings_.pix_fmt), codec->name, av_get_pix_fmt_name(chosen));
            }
        }
        return av_get_pix_fmt_name(chosen);
    }
    // An empty result means the caller adds no format filter.
    if (!list)
        return {};
    // settings_.width may be the decoder's width, filled in by build_output_chain just before this
    // call. The first sampling for which a DV profile exists is returned alone.
    if (codec->id == AV_CODEC_ID_DVVIDEO && settings_.width > 0 && settings_.frame_rate.num > 0) {
        // DV ties the sampling to size and rate; the 25 Mbit/s samplings (4:2:0 PAL, 4:1:1 NTSC) come
        // before the 50 Mbit/s 4:2:2 one.
        for (AVPixelFormat p : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV411P, AV_PIX_FMT_YUV422P})
            if (av_dv_codec_profile2(settings_.width, settings_.height, p, settings_.frame_rate))
                return av_get_pix_fmt_name(p);
    }
    // Otherwise every listed format is joined with '|' for the format filter, e.g.
    // "yuv420p|yuv422p".
    std::string names;
    for (const AVPixelFormat *p = list; *p != AV_PIX_FMT_NONE; p++)
        names += (names.empty() ? "" : "|") + std::string(av_get_pix_fmt_name(*p));
    return names;
}

// The output's -ss/-t/-to: frames outside the range are cut and the range starts at 0. Placed after the
// rate conversion, so the cut is exact in the output's own frame timing.
int OutputStream::append_cut(AVFilterGraph *g, AVFilterContext **last, int *pad)
{
    const bool video = type() == AVMEDIA_TYPE_VIDEO;
    const int64_t start = of.opts.start_time;
    // The length is -t when given, else -to minus the start (-ss, or 0 without it), else
    // unlimited. Example: -ss 10 -to 25 gives start 10000000 and length 15000000.
    const int64_t length = of.opts.recording_time != INT64_MAX
                               ? of.opts.recording_time
                               : (of.opts.stop_time != INT64_MAX ? of.opts.stop_time - of.start_time() : INT64_MAX);
    int ret = 0;
    // With neither a start nor a length, no filter is added and the chain is unchanged.
    if (start != AV_NOPTS_VALUE || length != INT64_MAX) {
        std::string args;
        if (start != AV_NOPTS_VALUE)
            args = "start=" + seconds_text(start);
        if (length != INT64_MAX)
            args += (args.empty() ? "" : ":") + std::string("duration=") + seconds_text(length);
        // The trim keeps frames from start for duration; the setpts/asetpts added next shifts the
        // kept range to begin at 0, so a frame at 12 s with -ss 10 comes out at 2 s.
        if ((ret = append_filter(g, last, pad, video ? "trim" : "atrim", args)) < 0)
            return ret;
        if (start != AV_NOPTS_VALUE &&
            (ret = append_filter(g, last, pad, video ? "setpts" : "asetpts", "PTS-" + seconds_text(start) + "/TB")) < 0)
            return ret;
    }
    return ret;
}

int OutputStream::build_output_chain(AVFilterGraph *g, AVFilterContext *from, int pad, AVFilterContext **sink)
{
    AVFilterContext *last = from;
    const bool video = type() == AVMEDIA_TYPE_VIDEO;
    int ret;
    if (video) {
        // Rate order: the -r already in settings_, else the source's forced or guessed rate, else
        // 25/1; an encoder with a fixed rate list then takes its nearest entry. The result is
        // written back into settings_, where init_encoder and later rebuilds read it.
        if (settings_.frame_rate.num <= 0 && source) {
            settings_.frame_rate = source->facts.frame_rate();
        }
        if (settings_.frame_rate.num <= 0 || settings_.frame_rate.den <= 0)
            settings_.frame_rate = AVRational{25, 1};
        if (codec->supported_framerates) {
            const int idx = av_find_nearest_q_idx(settings_.frame_rate, codec->supported_framerates);
            settings_.frame_rate = codec->supported_framerates[idx];
        }
        // Constant rate unless the frame timing mode keeps the graph's own timing; the encoder's time base
        // is the rate either way.
        if (constant_rate() &&
            (ret = append_filter(g, &last, &pad, "fps", "fps=" + rational_text(settings_.frame_rate))) < 0)
            return ret;
        if ((ret = append_cut(g, &last, &pad)) < 0)
            return ret;
        // Both enc_ and initialized set means the graph is being rebuilt around an open encoder.
        // The chain is pinned to that encoder's size and format so it keeps receiving what it was
        // opened with.
        if (enc_ && initialized) {
            // Rebuilt graph: end in exactly the open encoder's picture size and format.
            const std::string args = std::to_string(enc_->width) + ":" + std::to_string(enc_->height);
            if ((ret = append_filter(g, &last, &pad, "scale", args)) < 0 ||
                (ret = append_filter(g, &last, &pad, "format",
                                     std::string("pix_fmts=") + av_get_pix_fmt_name(enc_->pix_fmt))) < 0)
                return ret;
            return finish_chain(g, last, pad, sink);
        }
        // An explicit size is applied only when both width and height are positive.
        if (settings_.width > 0 && settings_.height > 0 &&
            (ret = append_filter(g, &last, &pad, "scale",
                                 std::to_string(settings_.width) + ":" + std::to_string(settings_.height))) < 0)
            return ret;
        even_scaler_ = nullptr;
        // Example: 1281x721 becomes 1280x720, and max(2, ...) turns a 1-pixel side into 2.
        if (settings_.width <= 0 && needs_even_size()) {
            // No size asked for: an odd picture is scaled to the even size below it (an asked-for odd size
            // keeps the encoder's own error).
            if ((ret = append_filter(g, &last, &pad, "scale", "w=max(2\\,trunc(iw/2)*2):h=max(2\\,trunc(ih/2)*2)")) < 0)
                return ret;
            // Kept so that init_encoder can compare this scaler's input size with the sink's and
            // warn when the size changed.
            even_scaler_ = last;
        }
        // source may be null, and then no decoder size is used; the width is filled in only after
        // the scalers are placed, so it adds no scale filter.
        const AVCodecContext *dec = source ? source->decoder() : nullptr;
        if (settings_.width <= 0 && dec)
            settings_.width = dec->width, settings_.height = dec->height; // only used to narrow DV formats
        const std::string formats = pixel_formats();
        // The format filter is added only when pixel_formats returned names.
        if (!formats.empty() && (ret = append_filter(g, &last, &pad, "format", "pix_fmts=" + formats)) < 0)
            return ret;
    } else {
        if ((ret = append_cut(g, &last, &pad)) < 0)
            return ret;
        if (enc_ && initialized) {
            // Rebuilt graph: end in exactly the open encoder's sample format, rate and layout.
            char layout[128] = {0};
            // The buffer starts zeroed, so a failed describe leaves an empty layout name.
            av_channel_layout_describe(&enc_->ch_layout, layout, sizeof layout);
            const std::string args = std::string("sample_fmts=") + av_get_sample_fmt_name(enc_->sample_fmt) +
                                     ":sample_rates=" + std::to_string(enc_->sample_rate) +
                                     ":channel_layouts=" + layout;
            if ((ret = append_filter(g, &last, &pad, "aformat", args)) < 0)
                return ret;
            return finish_chain(g, last, pad, sink);
        }
        std::string args;
        // An unsupported -sample_fmt falls back to the encoder's first listed format, not the
        // closest one as pixels do.
        if (settings_.sample_fmt != AV_SAMPLE_FMT_NONE) {
            AVSampleFormat chosen = settings_.sample_fmt;
            if (codec->sample_fmts) {
                bool supported = false;
                for (const AVSampleFormat *p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; p++)
                    supported |= *p == settings_.sample_fmt;
                if (!supported) {
                    chosen = codec->sample_fmts[0];
                    log_warning("Incompatible sample format '%s' for codec '%s', auto-selecting format '%s'\n",
                                av_get_sample_fmt_name(settings_.sample_fmt), codec->name,
                                av_get_sample_fmt_name(chosen));
                }
            }
            args = "sample_fmts=" + std::string(av_get_sample_fmt_name(chosen));
        } else if (codec->sample_fmts) {
            args = "sample_fmts=";
            for (const AVSampleFormat *p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; p++)
                args += (p == codec->sample_fmts ? "" : "|") + std::string(av_get_sample_fmt_name(*p));
        }
        std::string rates;
        // -ar wins; otherwise the encoder's rate list, which ends at 0, is offered.
        if (settings_.sample_rate > 0)
            rates = std::to_string(settings_.sample_rate);
        else if (codec->supported_samplerates)
            for (const int *r = codec->supported_samplerates; *r; r++)
                rates += (rates.empty() ? "" : "|") + std::to_string(*r);
        if (!rates.empty())
            args += (args.empty() ? "" : ":") + std::string("sample_rates=") + rates;
        std::string layouts;
        char name[128];
        // -ac gives the default layout for that count, e.g. 2 gives stereo; otherwise the
        // encoder's layouts, ending at one with zero channels.
        if (settings_.channels > 0) {
            AVChannelLayout l{};
            av_channel_layout_default(&l, settings_.channels);
            if (av_channel_layout_describe(&l, name, sizeof name) >= 0)
                layouts = name;
            av_channel_layout_uninit(&l);
        } else if (codec->ch_layouts) {
            for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels; l++)
                if (av_channel_layout_describe(l, name, sizeof name) >= 0)
                    layouts += (layouts.empty() ? "" : "|") + std::string(name);
        }
        if (!layouts.empty())
            args += (args.empty() ? "" : ":") + std::string("channel_layouts=") + layouts;
        // With nothing requested and nothing listed, no aformat filter is added and the graph
        // negotiates freely.
        if (!args.empty() && (ret = append_filter(g, &last, &pad, "aformat", args)) < 0)
            return ret;
    }
    return finish_chain(g, last, pad, sink);
}

// Encoders of 4:2:0 formats that refuse a picture of odd width or height.
bool OutputStream::needs_even_size() const
{
    switch (codec->id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
        return true;
    default:
        return false;
    }
}

int OutputStream::finish_chain(AVFilterGraph *g, AVFilterContext *last, int pad, AVFilterContext **sink)
{
    char name[64];
    // Names like out_0_1 (file 0, stream 1) keep every sink name distinct within one graph.
    std::snprintf(name, sizeof name, "out_%d_%d", of.index, st->index);
    const AVFilter *f = avfilter_get_by_name(type() == AVMEDIA_TYPE_VIDEO ? "buffersink" : "abuffersink");
    int ret = avfilter_graph_create_filter(sink, f, name, nullptr, nullptr, g);
    if (ret < 0)
        return ret;
    // *sink already holds the created sink even when the link fails.
    return avfilter_link(last, static_cast<unsigned>(pad), *sink, 0);
}

int OutputStream::init_encoder(AVFilterContext *sink)
{
    // Kept for encode_frame, which reads the sink's time base to rescale frame stamps.
    sink_ = sink;
    if (initialized) {
        // A rebuilt graph: its end already delivers what the open encoder takes.
        if (type() == AVMEDIA_TYPE_AUDIO && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) &&
            enc_->frame_size > 0)
            av_buffersink_set_frame_size(sink, static_cast<unsigned>(enc_->frame_size));
        return 0;
    }
    enc_.reset(avcodec_alloc_context3(codec));
    if (!enc_)
        return AVERROR(ENOMEM);
    AVCodecContext *c = enc_.get();
    int ret;
    if (type() == AVMEDIA_TYPE_VIDEO) {
        // Size, format, aspect and rate are all read from the sink, so the graph must be
        // configured before this call.
        c->width = av_buffersink_get_w(sink);
        c->height = av_buffersink_get_h(sink);
        // Warns only when the even scaler really changed the size; an already even picture passes
        // silently.
        if (even_scaler_ && even_scaler_->nb_inputs > 0 && even_scaler_->inputs[0] &&
            (even_scaler_->inputs[0]->w != c->width || even_scaler_->inputs[0]->h != c->height))
            log_warning("Picture size %dx%d scaled to %dx%d: the %s encoder needs even dimensions\n",
                        even_scaler_->inputs[0]->w, even_scaler_->inputs[0]->h, c->width, c->height, codec->name);
        even_scaler_ = nullptr;
        c->pix_fmt = static_cast<AVPixelFormat>(av_buffersink_get_format(sink));
        c->sample_aspect_ratio = av_buffersink_get_sample_aspect_ratio(sink);
        // Same display-to-sample conversion as in init_copy, overriding the graph's aspect.
        if (settings_.aspect.num > 0)
            c->sample_aspect_ratio = av_mul_q(settings_.aspect, AVRational{c->height, c->width});
        AVRational rate = av_buffersink_get_frame_rate(sink);
        // When the graph keeps its own timing, an explicit -r still sets the time base the stamps
        // are rounded to; an unknown rate falls back to the chosen rate, else 25/1.
        if (!constant_rate() && settings_.rate_given)
            rate = settings_.frame_rate; // -r with a kept timing: the time base the timestamps are rounded to
        if (rate.num <= 0 || rate.den <= 0)
            rate = settings_.frame_rate.num > 0 ? settings_.frame_rate : AVRational{25, 1};
        c->framerate = rate;
        // One tick per frame, e.g. a rate of 30000/1001 gives a time base of 1001/30000.
        c->time_base = av_inv_q(rate);
        const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(c->pix_fmt);
        // Formats named yuvj... are full range, and the encoder is told so through color_range.
        if (d && std::strncmp(d->name, "yuvj", 4) == 0)
            c->color_range = AVCOL_RANGE_JPEG;
        st->avg_frame_rate = rate;
    } else {
        c->sample_fmt = static_cast<AVSampleFormat>(av_buffersink_get_format(sink));
        c->sample_rate = av_buffersink_get_sample_rate(sink);
        if ((ret = av_buffersink_get_ch_layout(sink, &c->ch_layout)) < 0)
            return ret;
        // One tick per sample, e.g. 1/48000 at 48 kHz.
        c->time_base = AVRational{1, c->sample_rate};
    }
    if (of.oc->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (settings_.qscale >= 0) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        // The scale is converted to lambda units, e.g. -q 2.5 gives lround(2.5 * FF_QP2LAMBDA).
        c->global_quality = static_cast<int>(std::lround(FF_QP2LAMBDA * settings_.qscale));
    }

    Dict opts;
    AVDictionary *filtered = nullptr;
    // Only the options that apply to this codec and stream end up in filtered, which opts then
    // holds.
    if ((ret = filter_codec_opts(of.opts.dicts.codec_opts, codec->id, of.oc.get(), st, codec, &filtered, nullptr)) < 0)
        return ret;
    *opts.get() = filtered;
    // Threads default to auto unless an option set them.
    if (!av_dict_get(*opts.get(), "threads", nullptr, 0))
        av_dict_set(opts.get(), "threads", "auto", 0);
    if ((ret = avcodec_open2(c, codec, opts.get())) < 0) {
        log_error("Error while opening encoder '%s' for output stream #%d:%d - maybe incorrect parameters such as "
                  "bit rate, rate, width or height: %s\n",
                  codec->name, of.index, st->index, error_text(ret).c_str());
        return ret;
    }
    // Entries still in the dictionary after opening were not taken by the encoder; only the first
    // is reported.
    if (const AVDictionaryEntry *e = av_dict_get(*opts.get(), "", nullptr, AV_DICT_IGNORE_SUFFIX))
        log_warning("Encoder '%s' did not use option '%s'\n", codec->name, e->key);
    // Encoders without variable frame size need frames of exactly frame_size samples, so the sink
    // is told to cut audio to that size.
    if (type() == AVMEDIA_TYPE_AUDIO && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && c->frame_size > 0)
        av_buffersink_set_frame_size(sink, static_cast<unsigned>(c->frame_size));

    // Copied after opening, so values the encoder set while opening reach the muxer.
    if ((ret = avcodec_parameters_from_context(st->codecpar, c)) < 0)
        return ret;
    st->time_base = c->time_base;
    st->sample_aspect_ratio = c->sample_aspect_ratio;
    if ((ret = init_bsf(c->time_base)) < 0)
        return ret;
    initialized = true;
    // initialized is set before this call so the stream counts as ready; whichever stream becomes
    // ready last writes the header.
    return of.maybe_write_header();
}

int OutputStream::init_subtitle_encoder()
{
    if (initialized)
        return 0;
    // source must be set for subtitle encoding.
    const AVCodecContext *dec = source->decoder();
    const AVCodecDescriptor *in = avcodec_descriptor_get(dec->codec_id);
    const AVCodecDescriptor *out = avcodec_descriptor_get(codec->id);
    const int kinds = AV_CODEC_PROP_TEXT_SUB | AV_CODEC_PROP_BITMAP_SUB;
    // Text-to-bitmap and bitmap-to-text are refused; a codec whose descriptor has neither property
    // passes this check.
    if (in && out && (in->props & kinds) && (out->props & kinds) && !((in->props & out->props) & kinds)) {
        log_error("Subtitle encoding currently only possible from text to text or bitmap to bitmap (stream "
                  "#%d:%d to '%s')\n",
                  source->facts.file_index, source->facts.stream_index, codec->name);
        return AVERROR_INVALIDDATA;
    }
    enc_.reset(avcodec_alloc_context3(codec));
    if (!enc_)
        return AVERROR(ENOMEM);
    AVCodecContext *c = enc_.get();
    // The same time base that encode_subtitle stamps its packets in.
    c->time_base = time_base_q;
    c->width = dec->width;
    c->height = dec->height;
    if (dec->subtitle_header && dec->subtitle_header_size > 0) {
        // One extra zeroed byte keeps the copied header terminated.
        c->subtitle_header = static_cast<uint8_t *>(av_mallocz(static_cast<size_t>(dec->subtitle_header_size) + 1));
        if (!c->subtitle_header)
            return AVERROR(ENOMEM);
        std::memcpy(c->subtitle_header, dec->subtitle_header, static_cast<size_t>(dec->subtitle_header_size));
        c->subtitle_header_size = dec->subtitle_header_size;
    }
    if (of.oc->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Dict opts;
    AVDictionary *filtered = nullptr;
    int ret = filter_codec_opts(of.opts.dicts.codec_opts, codec->id, of.oc.get(), st, codec, &filtered, nullptr);
    if (ret < 0)
        return ret;
    *opts.get() = filtered;
    if ((ret = avcodec_open2(c, codec, opts.get())) < 0) {
        log_error("Error while opening encoder '%s' for output stream #%d:%d: %s\n", codec->name, of.index, st->index,
                  error_text(ret).c_str());
        return ret;
    }
    if ((ret = avcodec_parameters_from_context(st->codecpar, c)) < 0)
        return ret;
    st->time_base = c->time_base;
    // Disposition follows the source stream, as it does for copies.
    st->disposition = source->facts.stream->disposition;
    initialized = true;
    return 0;
}

int OutputStream::encode_subtitle(AVSubtitle &sub)
{
    // Subtitles without pts are skipped, as is everything after finish.
    if (finished || sub.pts == AV_NOPTS_VALUE)
        return 0;
    const int64_t start = of.start_time();
    const int64_t length = of.opts.recording_time != INT64_MAX
                               ? of.opts.recording_time
                               : (of.opts.stop_time != INT64_MAX ? of.opts.stop_time - start : INT64_MAX);
    // Display times become relative to the packet time, which moves to the start of the display.
    int64_t pts = sub.pts + av_rescale_q(sub.start_display_time, AVRational{1, 1000}, time_base_q) - start;
    // Example: sub.pts 10000000, a display start rescaled to 500000 and a start of 4000000 give
    // pts 6500000; a negative pts lies before the cut and is dropped.
    if (pts < 0)
        return 0;
    // Both the output length and the source's input range end the stream; past_range expects
    // run-timeline time, hence pts + start.
    if ((length != INT64_MAX && pts >= length) || source->facts.past_range(pts + start))
        return finish();
    // The display length in milliseconds; once the start has moved into pts, the copy displays
    // from 0 to shown.
    const uint32_t shown = sub.end_display_time - sub.start_display_time;
    AVSubtitle out = sub;
    out.pts = pts;
    out.start_display_time = 0;
    out.end_display_time = shown;
    // The encoder writes into a 1 MiB packet that is then shrunk to the returned size; a size of 0
    // means there is nothing to mux.
    constexpr int kMaxSize = 1 << 20;
    PacketPtr pkt = make_packet();
    if (!pkt || av_new_packet(pkt.get(), kMaxSize) < 0)
        return AVERROR(ENOMEM);
    const int size = avcodec_encode_subtitle(enc_.get(), pkt->data, kMaxSize, &out);
    if (size < 0) {
        log_error("Subtitle encoding failed for output stream #%d:%d: %s\n", of.index, st->index,
                  error_text(size).c_str());
        return size;
    }
    if (size == 0)
        return 0;
    av_shrink_packet(pkt.get(), size);
    pkt->time_base = time_base_q;
    pkt->pts = pkt->dts = pts;
    // The display length in milliseconds, rescaled to the packet's time base.
    pkt->duration = av_rescale_q(shown, AVRational{1, 1000}, time_base_q);
    return send_to_muxer(pkt.get());
}

int OutputStream::hand_over_video(AVFrame *frame, AVFrame **to_encode)
{
    const int w = frame->width, h = frame->height;
    const AVPixelFormat packed = control_.bgr() ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA;
    // The packed buffer and both scalers are created from the first frame's size and format and
    // reused for every later frame.
    if (!bgra_) {
        bgra_ = make_frame();
        if (!bgra_)
            return AVERROR(ENOMEM);
        bgra_->format = packed;
        bgra_->width = w;
        bgra_->height = h;
        int ret = av_frame_get_buffer(bgra_.get(), 1); // align 1: rows follow each other without padding
        if (ret < 0)
            return ret;
        to_bgra_.reset(sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), w, h, packed, SWS_POINT, nullptr,
                                      nullptr, nullptr));
        from_bgra_.reset(sws_getContext(w, h, packed, w, h, static_cast<AVPixelFormat>(frame->format), SWS_POINT,
                                        nullptr, nullptr, nullptr));
        if (!to_bgra_ || !from_bgra_)
            return AVERROR(ENOMEM);
    }
    if (frame->width != w || frame->height != h)
        return AVERROR(EINVAL);
    int ret = av_frame_make_writable(bgra_.get());
    if (ret < 0)
        return ret;
    // Packed four-byte pixels, e.g. rows of 7680 bytes for a 1920-wide picture.
    const int row = w * 4;
    // Bottom-up: the first row in memory is the picture's last one.
    uint8_t *dst[4] = {bgra_->data[0], nullptr, nullptr, nullptr};
    int dst_stride[4] = {row, 0, 0, 0};
    // With flip, the scaler writes from the buffer's last row upward using a negative stride.
    if (control_.flip()) {
        dst[0] = bgra_->data[0] + static_cast<ptrdiff_t>(row) * (h - 1);
        dst_stride[0] = -row;
    }
    sws_scale(to_bgra_.get(), frame->data, frame->linesize, 0, h, dst, dst_stride);
    // Reset to the positive row length, so the consumer reads the buffer in memory order.
    bgra_->linesize[0] = row;
    bgra_->pts = frame->pts;
    // The time is in seconds. When video_buffer returns false, the original frame is encoded; when
    // it returns true, the packed buffer is converted back and that copy is encoded instead.
    if (!control_.video_buffer(bgra_.get(), frame->pts * av_q2d(enc_->time_base)))
        return 0;

    if (!modified_)
        modified_ = make_frame();
    if (!modified_)
        return AVERROR(ENOMEM);
    // modified_ is reused: unref drops the previous picture before a new buffer in the source
    // format is allocated and the frame's properties, pts included, are copied.
    av_frame_unref(modified_.get());
    modified_->format = frame->format;
    modified_->width = w;
    modified_->height = h;
    if ((ret = av_frame_get_buffer(modified_.get(), 0)) < 0 || (ret = av_frame_copy_props(modified_.get(), frame)) < 0)
        return ret;
    // Reading with the same start and stride used for writing undoes a flip, so the converted
    // picture comes out in the source's row order.
    const uint8_t *src[4] = {dst[0], nullptr, nullptr, nullptr};
    sws_scale(from_bgra_.get(), src, dst_stride, 0, h, modified_->data, modified_->linesize);
    *to_encode = modified_.get();
    return 0;
}

int OutputStream::encode_frame(AVFrame *frame)
{
    if (finished)
        return 0;
    // max_frames is checked both before and after sending, so the stream finishes as soon as the
    // count is reached.
    if (frames_ >= settings_.max_frames)
        return finish();
    AVCodecContext *c = enc_.get();
    // Stamps arrive in the sink's time base, e.g. pts 3600 in 1/90000 becomes 1 in an encoder time
    // base of 1/25.
    if (frame->pts != AV_NOPTS_VALUE)
        frame->pts = av_rescale_q(frame->pts, av_buffersink_get_time_base(sink_), c->time_base);
    AVFrame *to_encode = frame;
    int ret;
    if (type() == AVMEDIA_TYPE_VIDEO) {
        if (settings_.fps_mode == "vfr" && frame->pts != AV_NOPTS_VALUE && frame->pts <= last_video_pts_)
            return 0; // variable rate: a picture that falls on the time of the previous one is dropped
        // A missing, repeated or backward pts moves to one tick after the last one, and "drop"
        // renumbers every picture this way. Example: last 41 with pts 41 gives 42; the first
        // picture gets 0.
        if (settings_.fps_mode == "drop" || frame->pts == AV_NOPTS_VALUE || frame->pts <= last_video_pts_)
            frame->pts = last_video_pts_ == INT64_MIN ? 0 : last_video_pts_ + 1;
        last_video_pts_ = frame->pts;
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        frame->quality = c->global_quality; // a fixed quality scale is read per picture
        // to_encode switches to modified_ only when the callback changed the picture; otherwise it
        // still points at frame.
        if (control_.wants_video() && (ret = hand_over_video(frame, &to_encode)) < 0) {
            log_error("Error handing over a video frame: %s\n", error_text(ret).c_str());
            return ret;
        }
    } else if (control_.wants_audio()) {
        // The result of audio_buffer is not used; the frame is encoded as passed.
        control_.audio_buffer(frame, frame->pts * av_q2d(c->time_base));
    }
    if ((ret = avcodec_send_frame(c, to_encode)) < 0) {
        log_error("Error sending a frame to encoder '%s': %s\n", codec->name, error_text(ret).c_str());
        return ret;
    }
    // Counts frames sent to the encoder, not packets muxed.
    frames_++;
    if ((ret = receive_packets()) < 0)
        return ret;
    if (frames_ >= settings_.max_frames)
        return finish();
    return 0;
}

// Drains every packet the encoder has ready; EAGAIN (needs more input) and EOF (fully drained)
// both end the loop with success. pkt_ is reused, and send_to_muxer or the bitstream filters
// release it before the next receive.
int OutputStream::receive_packets()
{
    for (;;) {
        int ret = avcodec_receive_packet(enc_.get(), pkt_.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0) {
            log_error("Error encoding with '%s': %s\n", codec->name, error_text(ret).c_str());
            return ret;
        }
        pkt_->time_base = enc_->time_base;
        if ((ret = output_packet(pkt_.get())) < 0)
            return ret;
    }
}

int OutputStream::send_to_muxer(AVPacket *pkt)
{
    // The packet is unreferenced after the hand-over, so it is blank afterwards whether the muxer
    // queued it or wrote it.
    pkt->stream_index = st->index;
    const int ret = of.write_packet(pkt);
    av_packet_unref(pkt);
    return ret;
}

int OutputStream::output_packet(AVPacket *pkt)
{
    if (!bsf_)
        return send_to_muxer(pkt);
    // On success the filters take the packet's reference; on failure it is dropped here.
    int ret = av_bsf_send_packet(bsf_.get(), pkt);
    if (ret < 0) {
        av_packet_unref(pkt);
        log_error("Error applying bitstream filters to a packet of output stream #%d:%d: %s\n", of.index, st->index,
                  error_text(ret).c_str());
        return ret;
    }
    for (;;) {
        PacketPtr out = make_packet();
        if (!out)
            return AVERROR(ENOMEM);
        ret = av_bsf_receive_packet(bsf_.get(), out.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0) {
            log_error("Error applying bitstream filters to an output packet: %s\n", error_text(ret).c_str());
            return ret;
        }
        // Filtered packets are in the chain's output time base, which is also the muxer stream's.
        out->time_base = bsf_->time_base_out;
        if ((ret = send_to_muxer(out.get())) < 0)
            return ret;
    }
}

int OutputStream::copy_packet(const AVPacket *in)
{
    if (finished)
        return 0;
    const InputStreamFacts &facts = source->facts;
    const AVRational tb = facts.time_base;
    // Range checks use dts when present, because packets arrive in decoding order; pts is the
    // fallback.
    const int64_t ts = in->dts != AV_NOPTS_VALUE ? in->dts : in->pts;
    const int64_t ts_us = ts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(ts, tb, time_base_q);
    const int64_t start = of.start_time();
    if (ts_us != AV_NOPTS_VALUE) {
        if (facts.past_range(ts_us))
            return finish();
        const int64_t length = of.opts.recording_time != INT64_MAX
                                   ? of.opts.recording_time
                                   : (of.opts.stop_time != INT64_MAX ? of.opts.stop_time - start : INT64_MAX);
        // Example: -ss 10 -t 5 (start 10000000, length 5000000) ends the copy at the first packet
        // at or after 15000000.
        if (length != INT64_MAX && ts_us - start >= length)
            return finish();
        // Packets before an explicit -ss are skipped; without one the start is 0 and nothing is
        // skipped by time.
        if (of.opts.start_time != AV_NOPTS_VALUE && ts_us < start)
            return 0;
    }
    if (!copy_started_ && !(in->flags & AV_PKT_FLAG_KEY))
        return 0; // a copy starts at a key frame, so the output decodes from its first packet
    copy_started_ = true;
    int ret = av_packet_ref(pkt_.get(), in);
    if (ret < 0)
        return ret;
    // All stamps move back by the start expressed in the source's time base, e.g. a 2 s start in
    // 1/90000 is 180000 ticks.
    const int64_t shift = av_rescale_q(start, time_base_q, tb);
    if (pkt_->pts != AV_NOPTS_VALUE)
        pkt_->pts -= shift;
    if (pkt_->dts != AV_NOPTS_VALUE)
        pkt_->dts -= shift;
    pkt_->time_base = tb;
    // The source's byte position means nothing in the output, so it is marked unknown.
    pkt_->pos = -1;
    if (bsf_) {
        // The filters work in the source's time base.
        return output_packet(pkt_.get());
    }
    return send_to_muxer(pkt_.get());
}

int OutputStream::finish()
{
    // Runs only once; later calls return 0.
    if (finished)
        return 0;
    finished = true;
    int ret;
    if (enc_ && initialized && type() != AVMEDIA_TYPE_SUBTITLE) { // subtitle encoders hold nothing back
        // Sending null starts the drain; EOF means draining had already begun, and the packets
        // still pending are collected anyway.
        if ((ret = avcodec_send_frame(enc_.get(), nullptr)) < 0 && ret != AVERROR_EOF)
            return ret;
        if ((ret = receive_packets()) < 0)
            return ret;
    }
    if (bsf_) {
        // Flushed after the encoder, so its last packets pass through the filters before they are
        // drained.
        if ((ret = av_bsf_send_packet(bsf_.get(), nullptr)) < 0)
            return ret;
        PacketPtr none = make_packet();
        if (!none)
            return AVERROR(ENOMEM);
        for (;;) {
            ret = av_bsf_receive_packet(bsf_.get(), none.get());
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                break;
            if (ret < 0)
                return ret;
            none->time_base = bsf_->time_base_out;
            if ((ret = send_to_muxer(none.get())) < 0)
                return ret;
        }
    }
    return 0;
}

} // namespace qvengine
