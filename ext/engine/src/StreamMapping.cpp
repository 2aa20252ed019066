// How the streams of the inputs and the outputs of the filter graphs become the streams of an output:
// the labelled inputs of complex graphs, explicit -map and the automatic choice, the encoders, metadata
// and chapters.
#include "Conversion.h"
#include "Compat.h"

#include "EngineLog.h"
#include "LocalFile.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace qvengine {

namespace {

const char *media_name(AVMediaType t)
{
    // Media types without a name string, such as AVMEDIA_TYPE_UNKNOWN, print as "unknown" in the
    // error messages.
    const char *n = av_get_media_type_string(t);
    return n ? n : "unknown";
}

// Splits "N[:specifier]" into a file index and a specifier; false when it does not start with a number.
bool parse_stream_ref(const std::string &text, int &file, std::string &specifier)
{
    const char *s = text.c_str();
    char *end = nullptr;
    // strtol also takes leading blanks and a sign, so "-1:v" parses as file -1; the callers reject
    // it by range.
    const long n = std::strtol(s, &end, 10);
    // Anything after the digits other than ':' fails, so "1x" or a graph label such as "out"
    // returns false, while "1" and "1:a:0" succeed.
    if (end == s || (*end && *end != ':'))
        return false;
    file = static_cast<int>(n);
    // Example: "1:a:0" gives file 1 and specifier "a:0"; "2" gives file 2 and an empty specifier,
    // which the callers treat as matching every stream.
    specifier = *end == ':' ? std::string(end + 1) : std::string();
    return true;
}

// Filters that turn the pictures of st upright by its display matrix ("" when they already are), as
// the ffmpeg tool does by default.
std::string rotation_filters(const AVStream *st)
{
    const uint8_t *matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    // A stream without a display matrix needs no turning.
    if (!matrix)
        return {};
    // av_display_rotation_get gives the counterclockwise angle; negating it gives the clockwise
    // turn the filters must apply, rounded to whole degrees.
    double theta = -std::round(av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix)));
    // Folds the angle into [0, 360): for -90, floor(-0.25 + 0.0025) is -1, so theta becomes 270
    // and selects transpose=cclock; 360 becomes 0.
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    if (std::fabs(theta - 90) < 1.0)
        return "transpose=clock";
    if (std::fabs(theta - 180) < 1.0)
        return "hflip,vflip";
    if (std::fabs(theta - 270) < 1.0)
        return "transpose=cclock";
    // Other angles more than a degree off zero use the general rotate filter; a NaN angle from a
    // degenerate matrix falls through to no filter.
    if (std::fabs(theta) > 1.0 && !std::isnan(theta)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "rotate=%f*PI/180", theta);
        return buf;
    }
    return {};
}

const AVCodec *find_encoder(const std::string *name, AVMediaType type, const AVOutputFormat *fmt, const char *url,
                            int file, int stream, int *err)
{
    const AVCodec *c = nullptr;
    // A given name is looked up first as an encoder name, then as a codec name whose default
    // encoder is taken, so both "libx264" and "h264" resolve.
    if (name) {
        c = avcodec_find_encoder_by_name(name->c_str());
        if (!c)
            if (const AVCodecDescriptor *d = avcodec_descriptor_get_by_name(name->c_str()))
                c = avcodec_find_encoder(d->id);
        if (!c) {
            log_error("Unknown encoder '%s': this FFmpeg build has no encoder of that name\n", name->c_str());
            *err = AVERROR_ENCODER_NOT_FOUND;
            return nullptr;
        }
        // A found encoder of the wrong media type, such as an audio encoder named for a video
        // stream, is an error, not a fallback.
        if (c->type != type) {
            log_error("Invalid encoder type '%s' for %s output stream #%d:%d\n", name->c_str(), media_name(type), file,
                      stream);
            *err = AVERROR(EINVAL);
            return nullptr;
        }
        return c;
    }
    // Without a name the container's default codec for this type is guessed from the format and
    // the file name, and its default encoder is used; err is set only on failure.
    const AVCodecID id = av_guess_codec(fmt, nullptr, url, nullptr, type);
    c = avcodec_find_encoder(id);
    if (!c) {
        log_error("Automatic encoder selection failed for output stream #%d:%d. Default encoder for format %s "
                  "(codec %s) is probably disabled. Please choose an encoder manually.\n",
                  file, stream, fmt->name, avcodec_get_name(id));
        *err = AVERROR_ENCODER_NOT_FOUND;
    }
    return c;
}

} // namespace

// An output of another complex graph labelled `label` and not yet connected, to feed input `idx` of g.
bool Conversion::chain_graphs(FilterGraph *g, int idx)
{
    // Only outputs of other graphs qualify; an output matches on label and media type, and outputs
    // already bound to a stream or another graph are skipped, so the first free match wins.
    FilterGraph::Input &in = g->inputs[static_cast<size_t>(idx)];
    for (auto &other : graphs_) {
        if (other.get() == g)
            continue;
        for (size_t o = 0; o < other->outputs.size(); o++) {
            FilterGraph::Output &out = other->outputs[o];
            if (out.label != in.label || out.type != in.type || out.ost || out.to_graph)
                continue;
            // Links both ends, so the output is no longer free and the input knows its feeding
            // graph and pad.
            out.to_graph = g;
            out.to_in = idx;
            in.from_graph = other.get();
            in.from_out = static_cast<int>(o);
            return true;
        }
    }
    return false;
}

int Conversion::init_complex_graphs()
{
    // Every graph is created before any input is resolved, so a labelled input can chain to an
    // output of a graph listed after it.
    for (const std::string &desc : cl_.complex_filters) {
        auto g = std::make_unique<FilterGraph>(desc, false, cl_.filter_threads);
        int ret = g->describe_pads();
        if (ret < 0)
            return ret;
        // A complex graph with no input pad is rejected outright.
        if (g->inputs.empty()) {
            log_error("Filtergraph '%s' has no input; every complex filtergraph needs an input stream\n", desc.c_str());
            return AVERROR(EINVAL);
        }
        graphs_.push_back(std::move(g));
    }
    for (auto &owned : graphs_) {
        FilterGraph *g = owned.get();
        const std::string &desc = g->description;
        for (size_t i = 0; i < g->inputs.size(); i++) {
            FilterGraph::Input &in = g->inputs[i];
            InputStream *found = nullptr;
            // A labelled input is either a stream reference such as "0:v" or the label of another
            // graph's output.
            if (!in.label.empty()) {
                int file = 0;
                std::string specifier;
                if (!parse_stream_ref(in.label, file, specifier)) {
                    // A label of another graph's output chains the two graphs.
                    if (chain_graphs(g, static_cast<int>(i)))
                        continue;
                    log_error("Input '%s' of filtergraph '%s' is neither an input stream nor an output of another "
                              "filtergraph\n",
                              in.label.c_str(), desc.c_str());
                    return AVERROR(EINVAL);
                }
                // The file index must name an existing input file; a negative index from
                // parse_stream_ref fails here.
                if (file < 0 || file >= static_cast<int>(inputs_.size())) {
                    log_error("Invalid file index %s in filtergraph description %s.\n", in.label.c_str(), desc.c_str());
                    return AVERROR(EINVAL);
                }
                // Takes the first stream of the pad's media type that the specifier matches; a
                // negative match result is a bad specifier and aborts with that code.
                for (auto &ist : inputs_[static_cast<size_t>(file)]->streams) {
                    if (ist->type() != in.type)
                        continue;
                    const int m = specifier.empty()
                                      ? 1
                                      : avformat_match_stream_specifier(ist->file.ic.get(), ist->st, specifier.c_str());
                    if (m < 0) {
                        log_error("Invalid stream specifier: %s.\n", specifier.c_str());
                        return m;
                    }
                    if (m > 0) {
                        found = ist.get();
                        break;
                    }
                }
                if (!found) {
                    log_error("Stream specifier '%s' in filtergraph description %s matches no streams.\n",
                              in.label.c_str(), desc.c_str());
                    return AVERROR(EINVAL);
                }
            } else {
                // An unlabelled pad takes the first stream of its type in any input that feeds no
                // graph yet; because graph_inputs grows below, two unlabelled video pads get two
                // different streams.
                for (auto &file : inputs_) {
                    for (auto &ist : file->streams)
                        if (ist->type() == in.type && ist->graph_inputs.empty()) {
                            found = ist.get();
                            break;
                        }
                    if (found)
                        break;
                }
                if (!found) {
                    log_error("Cannot find a matching stream for unlabeled input pad %zu of filtergraph %s\n", i,
                              desc.c_str());
                    return AVERROR(EINVAL);
                }
            }
            // Records the binding on both sides and marks the source stream as wanted with
            // AVDISCARD_DEFAULT.
            in.ist = found;
            found->graph_inputs.emplace_back(g, static_cast<int>(i));
            found->st->discard = AVDISCARD_DEFAULT;
        }
    }
    // A graph must not be fed, through chained graphs, by its own output: walk each graph's chain upstream.
    for (auto &owned : graphs_) {
        // Depth-first walk upstream from each graph through from_graph links; reaching the
        // starting graph again means a cycle. Direct self-links cannot occur, as chain_graphs
        // skips the graph itself.
        std::vector<const FilterGraph *> pending{owned.get()};
        std::set<const FilterGraph *> seen;
        while (!pending.empty()) {
            const FilterGraph *cur = pending.back();
            pending.pop_back();
            for (const FilterGraph::Input &in : cur->inputs) {
                if (!in.from_graph)
                    continue;
                if (in.from_graph == owned.get()) {
                    log_error("Filtergraph '%s' is fed by its own output through input '%s': chained "
                              "filtergraphs must not form a cycle\n",
                              owned->description.c_str(), in.label.c_str());
                    return AVERROR(EINVAL);
                }
                // seen keeps each upstream graph from being walked twice when several paths lead
                // to it.
                if (seen.insert(in.from_graph).second)
                    pending.push_back(in.from_graph);
            }
        }
    }
    return 0;
}

int Conversion::add_stream(OutputFile &of, InputStream *ist)
{
    const AVMediaType type = ist->type();
    // A stream of a disabled kind is left out: the call returns 0 without creating an output
    // stream.
    if ((type == AVMEDIA_TYPE_VIDEO && of.opts.video_disable) ||
        (type == AVMEDIA_TYPE_AUDIO && of.opts.audio_disable) ||
        (type == AVMEDIA_TYPE_SUBTITLE && of.opts.subtitle_disable) ||
        (type == AVMEDIA_TYPE_DATA && of.opts.data_disable))
        return 0;
    AVStream *st = avformat_new_stream(of.oc.get(), nullptr);
    if (!st)
        return AVERROR(ENOMEM);
    st->codecpar->codec_type = type;
    auto ost = std::make_unique<OutputStream>(of, st, control_);
    ost->source = ist;
    int ret = ost->read_settings();
    if (ret < 0)
        return ret;
    // A non-negative ret with a null name means no codec option matched this stream.
    const std::string *name = match_stream_option(of.opts.codec_names, of.oc.get(), st, &ret);
    if (ret < 0)
        return ret;
    if (type == AVMEDIA_TYPE_SUBTITLE && (!name || *name != "copy")) {
        // Without a choice, subtitles the container takes as they are are copied; others are encoded
        // with the container's subtitle encoder.
        if (!name && avformat_query_codec(of.oc->oformat, ist->st->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 1)
            ost->copy = true;
        else {
            ost->codec = find_encoder(name, type, of.oc->oformat, of.opts.url.c_str(), of.index, st->index, &ret);
            if (!ost->codec)
                return ret;
            ist->subtitle_encoders.push_back(ost.get());
        }
    } else if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) {
        // Data and other non-audio/video streams can only be copied; naming any encoder for them
        // is rejected.
        if (name && *name != "copy") {
            log_error("Encoder '%s' for %s output stream #%d:%d: only stream copy is supported for %s streams\n",
                      name->c_str(), media_name(type), of.index, st->index, media_name(type));
            return AVERROR(ENOSYS);
        }
        ost->copy = true;
    } else if (name && *name == "copy") {
        ost->copy = true;
    } else {
        ost->codec = find_encoder(name, type, of.oc->oformat, of.opts.url.c_str(), of.index, st->index, &ret);
        if (!ost->codec)
            return ret;
    }
    if (ost->copy) {
        // A filter given for a copied stream is an error, since copied packets never pass through
        // a graph.
        if (!ost->filter_text.empty()) {
            log_error("Filtergraph '%s' was defined for %s output stream %d:%d but codec copy was selected.\n"
                      "Filtering and streamcopy cannot be used together.\n",
                      ost->filter_text.c_str(), media_name(type), of.index, st->index);
            return AVERROR(EINVAL);
        }
        // The copy is set up now and registered on the source, so the source's packets are handed
        // to it.
        if ((ret = ost->init_copy()) < 0)
            return ret;
        ist->copies.push_back(ost.get());
    } else if (type == AVMEDIA_TYPE_SUBTITLE) {
        // The encoder opens once the decoder is open (it takes over the decoder's header).
    } else {
        // An empty filter becomes a pass-through ("null" or "anull"), so every encoded audio or
        // video stream goes through a one-input, one-output simple graph.
        std::string desc = ost->filter_text;
        if (desc.empty())
            desc = type == AVMEDIA_TYPE_VIDEO ? "null" : "anull";
        // With autorotation on, the turning filters come first: a source turned 90 degrees with
        // filter "scale=640:-2" gives "transpose=clock,scale=640:-2".
        if (type == AVMEDIA_TYPE_VIDEO && ist->file.opts.autorotate) {
            const std::string upright = rotation_filters(ist->st);
            if (!upright.empty())
                desc = upright + "," + desc;
        }
        auto g = std::make_unique<FilterGraph>(desc, true, cl_.filter_threads);
        if ((ret = g->describe_pads()) < 0)
            return ret;
        // Pad 0 on each side of the simple graph is bound to this source and stream, and the graph
        // is listed on the source so decoded frames reach it.
        g->inputs[0].ist = ist;
        g->outputs[0].ost = ost.get();
        ost->graph = g.get();
        ist->graph_inputs.emplace_back(g.get(), 0);
        graphs_.push_back(std::move(g));
    }
    // Whatever the path, the source is marked wanted and its stream metadata is copied onto the
    // new output stream.
    ist->st->discard = AVDISCARD_DEFAULT;
    av_dict_copy(&st->metadata, ist->st->metadata, 0);
    of.streams.push_back(std::move(ost));
    return 0;
}

int Conversion::add_graph_stream(OutputFile &of, FilterGraph *g, int out_idx)
{
    // A stream fed by a complex graph output has no source stream, so source stays null.
    FilterGraph::Output &out = g->outputs[static_cast<size_t>(out_idx)];
    AVStream *st = avformat_new_stream(of.oc.get(), nullptr);
    if (!st)
        return AVERROR(ENOMEM);
    st->codecpar->codec_type = out.type;
    auto ost = std::make_unique<OutputStream>(of, st, control_);
    int ret = ost->read_settings();
    if (ret < 0)
        return ret;
    const std::string *name = match_stream_option(of.opts.codec_names, of.oc.get(), st, &ret);
    if (ret < 0)
        return ret;
    // Graph outputs are always encoded: copy and a per-stream filter are both refused.
    if (name && *name == "copy") {
        log_error("Streamcopy requested for output stream fed from a complex filtergraph. Filtering and streamcopy "
                  "cannot be used together.\n");
        return AVERROR(EINVAL);
    }
    if (!ost->filter_text.empty()) {
        log_error("Filtergraph '%s' was specified for a stream fed from a complex filtergraph. Simple and complex "
                  "filtering cannot be used together for the same stream.\n",
                  ost->filter_text.c_str());
        return AVERROR(EINVAL);
    }
    if (out.type != AVMEDIA_TYPE_VIDEO && out.type != AVMEDIA_TYPE_AUDIO) {
        log_error("Only video and audio filtergraph outputs are supported\n");
        return AVERROR(ENOSYS);
    }
    ost->codec = find_encoder(name, out.type, of.oc->oformat, of.opts.url.c_str(), of.index, st->index, &ret);
    if (!ost->codec)
        return ret;
    // The graph is shared with any other streams fed from it; out.ost marks this output as taken.
    ost->graph = g;
    out.ost = ost.get();
    of.streams.push_back(std::move(ost));
    return 0;
}

int Conversion::map_streams(OutputFile &of, std::vector<InputStream *> &sources,
                            std::vector<std::pair<FilterGraph *, int>> &graph_outs)
{
    const FileOptions &o = of.opts;
    // Entries in map order: an input stream, or a graph output (ist == nullptr).
    struct Entry {
        InputStream *ist;
        FilterGraph *g;
        int out;
    };
    std::vector<Entry> entries;
    // With explicit maps, only the mapped streams are added, in map order.
    if (!o.stream_maps.empty()) {
        for (const std::string &m : o.stream_maps) {
            // A "[label]" map takes a free output of a complex graph with that label; a missing
            // ']' takes the rest of the text, so "[out" means "out".
            if (!m.empty() && m[0] == '[') {
                const size_t close = m.find(']');
                const std::string label = m.substr(1, close == std::string::npos ? std::string::npos : close - 1);
                bool bound = false;
                for (auto &g : graphs_) {
                    for (size_t i = 0; i < g->outputs.size() && !bound; i++)
                        if (!g->simple && g->outputs[i].label == label && !g->outputs[i].ost &&
                            !g->outputs[i].to_graph) {
                            // Outputs already taken by an earlier map entry of this file are
                            // skipped, so two "[out]" maps bind two different outputs with that
                            // label.
                            bool taken = false;
                            for (const Entry &e : entries)
                                taken |= e.g == g.get() && e.out == static_cast<int>(i);
                            if (!taken) {
                                entries.push_back({nullptr, g.get(), static_cast<int>(i)});
                                bound = true;
                            }
                        }
                }
                if (!bound) {
                    log_error("Output with label '%s' does not exist in any defined filter graph, or was already "
                              "used elsewhere.\n",
                              label.c_str());
                    return AVERROR(EINVAL);
                }
                continue;
            }
            std::string text = m;
            // The '-' prefix is removed before the '?' suffix, so "-0:s?" is a negative, optional
            // map of file 0's subtitle streams.
            const bool negative = !text.empty() && text[0] == '-';
            if (negative)
                text.erase(0, 1);
            const bool optional = !text.empty() && text.back() == '?';
            if (optional)
                text.pop_back();
            int file = 0;
            std::string specifier;
            // Non-numeric text and file indices out of range are both reported as an invalid file
            // index.
            if (!parse_stream_ref(text, file, specifier) || file < 0 || file >= static_cast<int>(inputs_.size())) {
                log_error("Invalid input file index in stream map '%s'.\n", m.c_str());
                return AVERROR(EINVAL);
            }
            InputFile &in = *inputs_[static_cast<size_t>(file)];
            bool matched = false;
            for (auto &ist : in.streams) {
                const int r =
                    specifier.empty() ? 1 : avformat_match_stream_specifier(in.ic.get(), ist->st, specifier.c_str());
                if (r < 0) {
                    log_error("Invalid stream specifier in stream map '%s'.\n", m.c_str());
                    return r;
                }
                if (r == 0)
                    continue;
                matched = true;
                // A negative map drops only entries already added from earlier maps, so "-map 0
                // -map -0:a" keeps all but the audio, while the reverse order removes nothing.
                if (negative)
                    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                                 [&](const Entry &e) { return e.ist == ist.get(); }),
                                  entries.end());
                else
                    entries.push_back({ist.get(), nullptr, 0});
            }
            // A map that matches nothing fails unless it is negative or ends in '?'.
            if (!matched && !negative && !optional) {
                log_error("Stream map '%s' matches no streams.\nTo ignore this, add a trailing '?' to the map.\n",
                          m.c_str());
                return AVERROR(EINVAL);
            }
        }
    } else {
        bool video_from_graph = false, audio_from_graph = false;
        // Unlabelled free outputs of complex graphs are added only to output file 0; a graph
        // output of a kind suppresses the automatic pick of that kind.
        if (of.index == 0) {
            // Unlabelled outputs of complex graphs go to the first output file.
            for (auto &g : graphs_)
                for (size_t i = 0; i < g->outputs.size(); i++)
                    if (!g->simple && g->outputs[i].label.empty() && !g->outputs[i].ost && !g->outputs[i].to_graph) {
                        entries.push_back({nullptr, g.get(), static_cast<int>(i)});
                        video_from_graph |= g->outputs[i].type == AVMEDIA_TYPE_VIDEO;
                        audio_from_graph |= g->outputs[i].type == AVMEDIA_TYPE_AUDIO;
                    }
        }
        const AVOutputFormat *fmt = of.oc->oformat;
        const char *url = o.url.c_str();
        // The input stream of a kind with the highest score (the first of equals), or nullptr.
        const auto best_of = [this](AVMediaType type, const auto &score_of) {
            InputStream *best = nullptr;
            // Starting from INT64_MIN means any stream of the kind is picked, even a cover
            // picture; the strict '>' keeps the first of equal scores.
            int64_t best_score = INT64_MIN;
            for (auto &in : inputs_)
                for (auto &ist : in->streams) {
                    if (ist->st->codecpar->codec_type != type)
                        continue;
                    const int64_t score = score_of(ist->st);
                    if (score > best_score) {
                        best = ist.get();
                        best_score = score;
                    }
                }
            return best;
        };
        if (!o.video_disable && !video_from_graph &&
            av_guess_codec(fmt, nullptr, url, nullptr, AVMEDIA_TYPE_VIDEO) != AV_CODEC_ID_NONE) {
            // The largest picture; a cover picture is taken only when there is no real video.
            InputStream *best = best_of(AVMEDIA_TYPE_VIDEO, [](const AVStream *st) {
                // The score is the pixel count plus 5,000,000 for a default stream, minus 2^40 for
                // a cover: a default 1280x720 stream (5,921,600) beats a plain 1920x1080 one
                // (2,073,600).
                const bool cover = st->disposition & AV_DISPOSITION_ATTACHED_PIC;
                return static_cast<int64_t>(st->codecpar->width) * st->codecpar->height +
                       ((st->disposition & AV_DISPOSITION_DEFAULT) ? 5000000 : 0) - (cover ? INT64_C(1) << 40 : 0);
            });
            if (best)
                entries.push_back({best, nullptr, 0});
        }
        if (!o.audio_disable && !audio_from_graph &&
            av_guess_codec(fmt, nullptr, url, nullptr, AVMEDIA_TYPE_AUDIO) != AV_CODEC_ID_NONE) {
            // The most channels.
            InputStream *best = best_of(AVMEDIA_TYPE_AUDIO, [](const AVStream *st) {
                // Channel count plus 100,000 for a default stream, so a default stereo stream
                // (100,002) beats a plain six-channel one (6).
                return static_cast<int64_t>(st->codecpar->ch_layout.nb_channels) +
                       ((st->disposition & AV_DISPOSITION_DEFAULT) ? 100000 : 0);
            });
            if (best)
                entries.push_back({best, nullptr, 0});
        }
        // An encoder named for subtitles selects them even where the container has no default for them.
        const AVCodec *named_sub = nullptr;
        // Any codec option whose specifier starts with 's' counts, and the last such option wins;
        // a name with no encoder leaves named_sub null and falls back to the container's default.
        for (const SpecValue &c : o.codec_names)
            if (!c.specifier.empty() && c.specifier[0] == 's' && c.value != "copy")
                named_sub = avcodec_find_encoder_by_name(c.value.c_str());
        const AVCodecID sub_id =
            named_sub ? named_sub->id : av_guess_codec(fmt, nullptr, url, nullptr, AVMEDIA_TYPE_SUBTITLE);
        if (!o.subtitle_disable && sub_id != AV_CODEC_ID_NONE) {
            // Subtitles are carried over as they are when the container takes them, else re-encoded when
            // the container's subtitle codec is of the same kind (text or pictures).
            const AVCodecDescriptor *out_desc = avcodec_descriptor_get(sub_id);
            // A stream can be re-encoded only when the input and output codecs are both text or
            // both bitmap and a decoder and an encoder exist.
            const int kinds = AV_CODEC_PROP_TEXT_SUB | AV_CODEC_PROP_BITMAP_SUB;
            // Inputs are searched in order and at most one subtitle stream is chosen: the first
            // suitable one in the first input that has any.
            for (auto &in : inputs_) {
                InputStream *sub = nullptr;
                for (auto &ist : in->streams) {
                    if (ist->type() != AVMEDIA_TYPE_SUBTITLE)
                        continue;
                    const AVCodecDescriptor *in_desc = avcodec_descriptor_get(ist->st->codecpar->codec_id);
                    const bool copyable =
                        avformat_query_codec(fmt, ist->st->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 1;
                    const bool encodable = in_desc && out_desc && ((in_desc->props & out_desc->props) & kinds) &&
                                           avcodec_find_decoder(in_desc->id) && avcodec_find_encoder(out_desc->id);
                    if (copyable || encodable) {
                        sub = ist.get();
                        break;
                    }
                }
                if (sub) {
                    entries.push_back({sub, nullptr, 0});
                    break;
                }
            }
        }
    }
    // Output streams are created in entry order, so their indices follow the maps; sources and
    // graph_outs record where each entry came from.
    for (const Entry &e : entries) {
        const int ret = e.ist ? add_stream(of, e.ist) : add_graph_stream(of, e.g, e.out);
        if (ret < 0)
            return ret;
        if (e.ist)
            sources.push_back(e.ist);
        else
            graph_outs.emplace_back(e.g, e.out);
    }
    return 0;
}

int Conversion::apply_metadata(OutputFile &of)
{
    AVFormatContext *oc = of.oc.get();
    // Global metadata of the first input is copied without overwriting keys the output already
    // has; the -metadata entries below then override it.
    if (!of.opts.no_global_metadata && !inputs_.empty())
        av_dict_copy(&oc->metadata, inputs_[0]->ic->metadata, AV_DICT_DONT_OVERWRITE);
    for (const SpecValue &m : of.opts.metadata) {
        const size_t eq = m.value.find('=');
        if (eq == std::string::npos) {
            log_error("No '=' character in metadata string %s.\n", m.value.c_str());
            return AVERROR(EINVAL);
        }
        const std::string key = m.value.substr(0, eq);
        const std::string value = m.value.substr(eq + 1);
        // An empty value is passed as null, which makes av_dict_set delete the key: "title="
        // removes the title.
        const char *v = value.empty() ? nullptr : value.c_str();
        // An empty specifier or "g" sets file-level metadata.
        if (m.specifier.empty() || m.specifier == "g") {
            av_dict_set(&oc->metadata, key.c_str(), v, 0);
        } else if (m.specifier[0] == 's' && (m.specifier.size() == 1 || m.specifier[1] == ':')) {
            // "s" and "s:" apply to every output stream; "s:v" applies to the streams matching
            // "v". Only streams already in oc at this call are reached.
            const std::string sspec = m.specifier.size() > 2 ? m.specifier.substr(2) : std::string();
            for (unsigned i = 0; i < oc->nb_streams; i++) {
                const int r = sspec.empty() ? 1 : avformat_match_stream_specifier(oc, oc->streams[i], sspec.c_str());
                if (r < 0) {
                    log_error("Invalid metadata specifier %s.\n", m.specifier.c_str());
                    return r;
                }
                if (r > 0)
                    av_dict_set(&oc->streams[i]->metadata, key.c_str(), v, 0);
            }
        } else {
            // Other specifiers, such as chapter or program ones, are warned about and skipped
            // without failing.
            log_warning("Metadata specifier '%s' is not supported; '%s' ignored\n", m.specifier.c_str(),
                        m.value.c_str());
        }
    }
    return 0;
}

// Chapters of the first input that has some, shifted by the input's and the output's start and cut to the
// converted range, as the ffmpeg tool does by default (-map_chapters -1 leaves them out).
int Conversion::copy_chapters(OutputFile &of)
{
    if (of.opts.no_chapters)
        return 0;
    for (auto &in : inputs_) {
        AVFormatContext *ic = in->ic.get();
        if (ic->nb_chapters == 0)
            continue;
        // Chapter times move by the input's offset minus the output's start, both in time_base_q
        // like the rescaled chapter times.
        const int64_t shift = in->ts_offset - of.start_time();
        const int64_t length = of.opts.recording_time;
        for (unsigned i = 0; i < ic->nb_chapters; i++) {
            const AVChapter *src = ic->chapters[i];
            const int64_t start = av_rescale_q(src->start, src->time_base, time_base_q) + shift;
            int64_t end = av_rescale_q(src->end, src->time_base, time_base_q) + shift;
            // The end is cut to the input's converted range and to the output's recording time,
            // when either is set.
            if (in->recording_time != INT64_MAX)
                end = std::min(end, in->range_start + in->recording_time);
            if (length != INT64_MAX)
                end = std::min(end, length);
            // Chapters that end at or before the output's start or are empty after cutting are
            // dropped: with shift -10 s, a 0–8 s chapter vanishes and a 0–60 s one becomes 0–50 s.
            if (end <= 0 || start >= end)
                continue;
            auto *ch = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
            if (!ch)
                return AVERROR(ENOMEM);
            ch->id = src->id;
            ch->time_base = time_base_q;
            // A chapter that starts before the output's start is clamped to start at 0.
            ch->start = std::max<int64_t>(start, 0);
            ch->end = end;
            if (av_dict_copy(&ch->metadata, src->metadata, 0) < 0) {
                av_dict_free(&ch->metadata);
                av_free(ch);
                return AVERROR(ENOMEM);
            }
            // av_dynarray_add_nofree works on an int count; on failure the chapter and its
            // metadata are freed here, as oc does not own them yet.
            int count = static_cast<int>(of.oc->nb_chapters);
            if (av_dynarray_add_nofree(&of.oc->chapters, &count, ch) < 0) {
                av_dict_free(&ch->metadata);
                av_free(ch);
                return AVERROR(ENOMEM);
            }
            of.oc->nb_chapters = static_cast<unsigned>(count); // freed with the output context
        }
        // Only the first input that has chapters is used; later inputs' chapters are ignored.
        break;
    }
    return 0;
}

} // namespace qvengine
