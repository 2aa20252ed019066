/*
 * Runs one conversion. parse_command_line fills cl_, and run then checks that no output is one of
 * the inputs, opens the inputs, runs init_complex_graphs, opens and maps each output, opens
 * decoders and subtitle encoders, and opens the output I/O before it hands over to transcode.
 * transcode loops while any output stream is unfinished. next_input picks the live input with the
 * smallest last_ts, and its packet goes to stream copies and decoders. -shortest outputs are ended
 * as soon as one of their streams ends. flush_all then drains everything before the outputs close.
 * error_ carries a failure out of next_input, which can only return a pointer.
 */
#include "Conversion.h"
#include "Compat.h"

#include "EngineLog.h"
#include "LocalFile.h"
#include "platform/TLocalFiles.h"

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

int Conversion::open_inputs()
{
    // Opens only the inputs not yet opened, in order, so it can run twice: from guess_norm during
    // parsing for the inputs given before a -target, then from run for the rest. copy_ts must be
    // set before open.
    while (inputs_.size() < cl_.inputs.size()) {
        auto in = std::make_unique<InputFile>(*cl_.inputs[inputs_.size()], static_cast<int>(inputs_.size()), control_);
        in->copy_ts = cl_.copy_ts;
        const int ret = in->open();
        if (ret < 0)
            return ret;
        inputs_.push_back(std::move(in));
    }
    return 0;
}

int Conversion::open_output(OutputFile &of)
{
    // The steps run in order: open, map streams, refuse a streamless output, copy chapters, then
    // apply metadata.
    int ret = of.open();
    if (ret < 0)
        return ret;
    std::vector<InputStream *> sources;
    std::vector<std::pair<FilterGraph *, int>> graph_outs;
    if ((ret = map_streams(of, sources, graph_outs)) < 0)
        return ret;
    if (of.streams.empty()) {
        log_error("Output file #%d does not contain any stream\n", of.index);
        return AVERROR(EINVAL);
    }
    if ((ret = copy_chapters(of)) < 0)
        return ret;
    return apply_metadata(of);
}

// An input still counts while one of its streams not past the end feeds an unfinished copy, an
// unfinished subtitle encoder or a graph that is needed. Otherwise the input is ended here. The
// strict < keeps the earlier input on a tie of last_ts.
InputFile *Conversion::next_input() noexcept
{
    InputFile *best = nullptr;
    for (auto &in : inputs_) {
        if (in->eof)
            continue;
        bool needed = false;
        for (auto &ist : in->streams) {
            if (ist->past_end)
                continue;
            for (OutputStream *c : ist->copies)
                needed |= !c->finished;
            for (OutputStream *e : ist->subtitle_encoders)
                needed |= !e->finished;
            for (auto &[g, idx] : ist->graph_inputs)
                needed |= g->needed();
        }
        if (!needed) {
            const int ret = end_input(*in);
            if (ret < 0) {
                // The failure goes through error_, because the null return already means that no
                // input is left.
                error_ = ret;
                return nullptr;
            }
            continue;
        }
        if (!best || in->last_ts < best->last_ts)
            best = in.get();
    }
    return best;
}

int Conversion::end_input(InputFile &in)
{
    // eof makes the call idempotent: next_input, process_packet, transcode and flush_all may all
    // end the same input.
    if (in.eof)
        return 0;
    in.eof = true;
    for (auto &ist : in.streams) {
        int ret;
        // The decoder gets nullptr instead of a packet once the input is over, and each stream
        // copy is finished afterwards.
        if (ist->decoding_needed() && (ret = ist->decode(nullptr)) < 0)
            return ret;
        for (OutputStream *c : ist->copies)
            if ((ret = c->finish()) < 0)
                return ret;
    }
    return 0;
}

int Conversion::process_packet(InputFile &in, AVPacket *pkt)
{
    // stream_index indexes streams directly, so read_packet must deliver an index below
    // streams.size().
    InputStream &ist = *in.streams[static_cast<size_t>(pkt->stream_index)];
    if (!ist.used() || ist.flushed)
        return 0;
    int ret;
    // The dts (or the pts when dts is missing) is rescaled to microseconds. With time base
    // 1/90000, dts 900000 gives 10000000. past_end is only a mark: this packet is still copied and
    // decoded.
    if (ist.facts.length_limited()) {
        const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        if (ts != AV_NOPTS_VALUE && ist.facts.past_range(av_rescale_q(ts, ist.facts.time_base, time_base_q)))
            ist.past_end = true;
    }
    for (OutputStream *c : ist.copies)
        if ((ret = c->copy_packet(pkt)) < 0)
            return ret;
    if (ist.decoding_needed() && (ret = ist.decode(pkt)) < 0)
        return ret;
    // Unused streams do not hold the input open. Once every used stream is past its range, the
    // input ends at once.
    bool all_past = true;
    for (auto &s : in.streams)
        all_past &= !s->used() || s->past_end;
    if (all_past)
        return end_input(in);
    return 0;
}

bool Conversion::need_output() const noexcept
{
    // With no outputs or streams this is false, and transcode only flushes and closes.
    for (const auto &of : outputs_)
        for (const auto &ost : of->streams)
            if (!ost->finished)
                return true;
    return false;
}

// Per output, stream durations are combined with min under -shortest and max otherwise. The start
// is then subtracted and the result capped by -t, or else by -to. Streams of 120 s and 118 s
// without -shortest, with a 10 s start and -t 30, give min(110, 30) = 30. With -to 50 instead,
// they give min(110, 40) = 40. The run total is the largest over the outputs, or NaN when no
// duration is known.
double Conversion::total_seconds() const noexcept
{
    double total = NAN;
    for (const auto &of : outputs_) {
        double file_total = NAN;
        for (const auto &ost : of->streams) {
            double d = NAN;
            if (ost->source)
                d = ost->source->file_seconds();
            else if (ost->graph)
                d = ost->graph->input_seconds();
            if (!std::isnan(d))
                file_total = std::isnan(file_total) ? d
                             : of->opts.shortest    ? std::min(file_total, d)
                                                    : std::max(file_total, d);
        }
        if (std::isnan(file_total))
            continue;
        const FileOptions &o = of->opts;
        file_total -= of->start_time() / 1e6;
        // INT64_MAX marks an option that was not given. -t takes precedence over -to.
        if (o.recording_time != INT64_MAX)
            file_total = std::min(file_total, o.recording_time / 1e6);
        else if (o.stop_time != INT64_MAX)
            file_total = std::min(file_total, (o.stop_time - of->start_time()) / 1e6);
        file_total = std::max(file_total, 0.0);
        total = std::isnan(total) ? file_total : std::max(total, file_total);
    }
    return total;
}

double Conversion::converted_seconds() const noexcept
{
    // Outputs start where the inputs' converted ranges start on the timeline (later than 0 with -itsoffset
    // or -copyts); progress counts from there.
    int64_t origin = INT64_MAX;
    for (const auto &in : inputs_)
        origin = std::min(origin, in->range_start);
    // No inputs, or an origin before 0, counts from 0. Otherwise an origin of 5000000 makes an
    // output at 12 s report 7 s.
    const double start = origin == INT64_MAX || origin < 0 ? 0.0 : origin / 1e6;
    double c = 0;
    for (const auto &of : outputs_)
        c = std::max(c, of->converted_seconds() - start);
    return c;
}

int Conversion::flush_all()
{
    int ret;
    // The order matters: the inputs' decoders are drained first, then the graphs are reaped with
    // true, and only then is every output stream finished.
    for (auto &in : inputs_)
        if ((ret = end_input(*in)) < 0)
            return ret;
    for (auto &g : graphs_)
        if ((ret = g->reap(true)) < 0)
            return ret;
    for (auto &of : outputs_)
        for (auto &ost : of->streams)
            if ((ret = ost->finish()) < 0)
                return ret;
    return 0;
}

int Conversion::end_shortest_outputs()
{
    for (auto &of : outputs_) {
        if (!of->opts.shortest)
            continue;
        // Only a stream that was initialized and then finished ends the file, so a stream that
        // finished before it ever started does not.
        bool one_ended = false;
        for (auto &ost : of->streams)
            one_ended |= ost->finished && ost->initialized;
        if (!one_ended)
            continue;
        for (auto &ost : of->streams) {
            const int ret = ost->finish();
            if (ret < 0)
                return ret;
        }
    }
    return 0;
}

int Conversion::transcode()
{
    PacketPtr pkt = make_packet();
    if (!pkt)
        return AVERROR(ENOMEM);
    int ret;
    // A stop request breaks the loop, but the outputs are still flushed and closed.
    while (need_output()) {
        if (control_.poll_stop())
            break;
        InputFile *in = next_input();
        // error_ is checked before the null test, because next_input returns nullptr on failure
        // too.
        if (error_ < 0)
            return error_;
        if (!in)
            break;
        ret = in->read_packet(pkt.get());
        // EAGAIN means no packet yet. After 10 ms the loop picks an input again instead of
        // blocking on this one.
        if (ret == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (ret == AVERROR_EOF) {
            if ((ret = end_input(*in)) < 0)
                return ret;
            continue;
        }
        if (ret < 0)
            return ret;
        ret = process_packet(*in, pkt.get());
        // The packet is reused for every read, so it is unreferenced after each one.
        av_packet_unref(pkt.get());
        if (ret < 0 || (ret = end_shortest_outputs()) < 0)
            return ret;
        control_.progress(converted_seconds(), total_, false);
    }
    if ((ret = flush_all()) < 0)
        return ret;
    for (auto &of : outputs_)
        if ((ret = of->close()) < 0)
            return ret;
    control_.progress(converted_seconds(), total_, true);
    // The empty-output check is skipped after a stop request, where an empty output is expected.
    if (!control_.stop_requested())
        for (auto &of : outputs_)
            if (of->packets_written() == 0) {
                // Typically an input that could not be decoded at all, or a start beyond its end.
                log_error("Output file #%d (%s) is empty, nothing was encoded\n", of->index, of->opts.url.c_str());
                return AVERROR_INVALIDDATA;
            }
    return 0;
}

// The norm of a -target without prefix, from the frame rate of the first video among the inputs given
// before it (which are opened for that).
int Conversion::guess_norm(std::string &norm)
{
    // cl_.inputs holds only the inputs parsed before this -target, so only those are opened and
    // examined.
    int ret = open_inputs();
    if (ret < 0)
        return ret;
    for (auto &in : inputs_)
        for (auto &ist : in->streams) {
            if (ist->type() != AVMEDIA_TYPE_VIDEO)
                continue;
            const AVRational r = ist->facts.frame_rate();
            // The rate is rounded to thousandths. 30000/1001 gives 29970 (ntsc), 24000/1001 gives
            // 23976 (film) and 25/1 gives 25000 (pal). Among video streams, the first whose rate
            // maps to a norm decides.
            const long milli = r.num > 0 && r.den > 0 ? std::lround(av_q2d(r) * 1000) : 0;
            if (milli == 25000 || milli == 50000)
                norm = "pal";
            else if (milli == 29970 || milli == 59940)
                norm = "ntsc";
            else if (milli == 23976)
                norm = "film";
            if (!norm.empty()) {
                log_verbose("Norm %s taken for the target from input #%d\n", norm.c_str(), in->index);
                return 0;
            }
        }
    log_error("Cannot tell the norm for -target from the inputs' frame rates: prefix the target with pal-, ntsc- "
              "or film-\n");
    return AVERROR(EINVAL);
}

int Conversion::run(int argc, char **argv)
{
    // The error text is kept per thread, so a reason left by an earlier run on the same thread
    // would otherwise be mistaken for this one's.
    last_error_text().clear(); // a reason of an earlier run on this thread is not this run's
    int ret = parse_command_line(argc, argv, cl_, [this](std::string &norm) { return guess_norm(norm); });
    if (ret < 0)
        return ret;
    if ((ret = refuse_inputs_as_outputs()) < 0)
        return ret;
    if ((ret = open_inputs()) < 0)
        return control_.stop_requested() ? 0 : ret;
    if ((ret = init_complex_graphs()) < 0)
        return ret;
    for (auto &o : cl_.outputs) {
        outputs_.push_back(std::make_unique<OutputFile>(*o, static_cast<int>(outputs_.size()), control_));
        if ((ret = open_output(*outputs_.back())) < 0)
            return ret;
    }
    for (auto &g : graphs_)
        for (const FilterGraph::Output &out : g->outputs)
            if (!out.ost && !out.to_graph) {
                log_error("Filter graph output '%s' of '%s' is not connected to any output stream\n", out.label.c_str(),
                          g->description.c_str());
                return AVERROR(EINVAL);
            }
    for (auto &in : inputs_)
        for (auto &ist : in->streams) {
            // Decoders and subtitle encoders are opened only after every output has been mapped,
            // and the output I/O after them, with -n passed on.
            if (ist->decoding_needed() && (ret = ist->open_decoder(in->opts)) < 0)
                return ret;
            for (OutputStream *ost : ist->subtitle_encoders)
                if ((ret = ost->init_subtitle_encoder()) < 0)
                    return ret;
        }
    for (auto &of : outputs_)
        if ((ret = of->open_io(cl_.no_overwrite)) < 0)
            return ret;
    // The total is computed once, before packets flow, and reused by every progress report.
    total_ = total_seconds();
    return transcode();
}

void Conversion::discard_outputs() noexcept
{
    std::string reason;
    try {
        // Copying the text can throw inside this noexcept method, so the copy is guarded.
        reason = last_error_text();
    } catch (...) {
        // Out of memory: the lines go without the reason.
    }
    for (auto &of : outputs_)
        of->discard(reason);
}

// An output that is one of the inputs would be destroyed while it is read: refused before anything opens. An
// input counts with every file it reads through wrapping protocols (async:, cache:, concat:, subfile, ...).
int Conversion::refuse_inputs_as_outputs() const
{
    // There is one TLocalFiles per input, filled from its URL, and Find compares it against each
    // output's local path. An output with no local path is not checked.
    std::vector<quorvex::TLocalFiles> read(cl_.inputs.size());
    for (size_t i = 0; i < cl_.inputs.size(); i++)
        read[i].AddUrl(cl_.inputs[i]->url);
    for (size_t o = 0; o < cl_.outputs.size(); o++) {
        const std::string path = local_file_path(cl_.outputs[o]->url);
        for (size_t i = 0; i < read.size() && !path.empty(); i++)
            if (const quorvex::TLocalFiles::TInput *file = read[i].Find(path)) {
                log_error("Output file #%zu '%s' is the same file as input #%zu '%s' (which reads '%s'); refusing "
                          "to overwrite an input: choose another output name\n",
                          o, cl_.outputs[o]->url.c_str(), i, cl_.inputs[i]->url.c_str(), file->Path.c_str());
                return AVERROR(EINVAL);
            }
    }
    return 0;
}

} // namespace qvengine
