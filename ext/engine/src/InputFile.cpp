#include "InputFile.h"
#include "Compat.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/time.h>
}

#include "qvffshim.h"

#include "CommandLine.h"
#include "EngineLog.h"
#include "RunControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace qvengine {

void InputContextCloser::operator()(AVFormatContext *c) const noexcept
{
    qv_close_input(&c);
}

int InputFile::interrupt_cb(void *opaque) noexcept
{
    return static_cast<InputFile *>(opaque)->control_.interrupt_requested() ? 1 : 0;
}

// Input-side -r, -s, -pix_fmt, -ar and -ac become options of demuxers that take them (raw formats,
// capture devices), as the ffmpeg tool does.
int InputFile::apply_input_options(AVDictionary **format_opts, const AVInputFormat *fmt)
{
    if (!fmt || !fmt->priv_class)
        return 0;
    auto has = [fmt](const char *name) {
        const AVClass *cls = fmt->priv_class;
        return av_opt_find(&cls, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
    };
    struct Mapping {
        const std::vector<SpecValue> *values;
        const char *option;
    } mappings[] = {{&opts.frame_rates, "framerate"},
                    {&opts.frame_sizes, "video_size"},
                    {&opts.pix_fmts, "pixel_format"},
                    {&opts.sample_rates, "sample_rate"},
                    {&opts.audio_channels, "channels"}};
    for (const Mapping &m : mappings) {
        if (m.values->empty() || !has(m.option))
            continue;
        const int ret = av_dict_set(format_opts, m.option, m.values->back().value.c_str(), 0);
        if (ret < 0)
            return ret;
    }
    return 0;
}

int InputFile::open()
{
    const AVInputFormat *fmt = nullptr;
    if (!opts.format.empty()) {
        fmt = qv_find_input_format(opts.format.c_str());
        if (!fmt) {
            log_error("Unknown input format: '%s'\n", opts.format.c_str());
            return AVERROR(EINVAL);
        }
    }
    Dict format_opts;
    int ret = av_dict_copy(format_opts.get(), opts.dicts.format_opts, 0);
    if (ret < 0 || (ret = apply_input_options(format_opts.get(), fmt)) < 0)
        return ret;

    AVFormatContext *raw = avformat_alloc_context();
    if (!raw)
        return AVERROR(ENOMEM);
    raw->interrupt_callback.callback = &InputFile::interrupt_cb;
    raw->interrupt_callback.opaque = this;
    ret = qv_open_input(&raw, opts.url.c_str(), fmt, format_opts.get());
    if (ret < 0) {
        if (control_.stop_requested())
            return AVERROR_EXIT;
        log_error("Error opening input file %s: %s\n", opts.url.c_str(), error_text(ret).c_str());
        return ret;
    }
    ic.reset(raw);
    if (const AVDictionaryEntry *e = av_dict_get(*format_opts.get(), "", nullptr, AV_DICT_IGNORE_SUFFIX))
        log_warning("Option %s was not used by the input %s\n", e->key, opts.url.c_str());

    AVDictionary **stream_opts = nullptr;
    const unsigned nb_streams = ic->nb_streams;
    ret = setup_find_stream_info_opts(nullptr, ic.get(), opts.dicts.codec_opts, &stream_opts);
    if (ret < 0)
        return ret;
    ret = avformat_find_stream_info(ic.get(), stream_opts);
    for (unsigned i = 0; i < nb_streams && stream_opts; i++)
        av_dict_free(&stream_opts[i]);
    av_free(stream_opts);
    if (ret < 0) {
        log_error("%s: could not find codec parameters: %s\n", opts.url.c_str(), error_text(ret).c_str());
        return ret;
    }

    // Seek before any stream is discarded: formats without an index (MP3 without a table of contents)
    // seek by reading packets, and would find none.
    const int64_t file_start = ic->start_time == AV_NOPTS_VALUE ? 0 : ic->start_time;
    const int64_t ss = opts.start_time == AV_NOPTS_VALUE ? 0 : opts.start_time;
    if (opts.start_time != AV_NOPTS_VALUE) {
        const int64_t target = file_start + ss;
        ret = avformat_seek_file(ic.get(), -1, INT64_MIN, target, target, 0);
        if (ret < 0)
            log_warning("%s: could not seek to position %.3f\n", opts.url.c_str(), target / 1e6);
    }
    // The run's timeline starts with the converted range at 0, unless -copyts keeps the file's own times;
    // -itsoffset shifts it either way.
    ts_offset = (copy_ts ? 0 : -file_start - ss) + opts.input_ts_offset;
    range_start = (copy_ts ? file_start + ss : 0) + opts.input_ts_offset;
    loops_left_ = opts.stream_loop;
    recording_time = opts.recording_time;
    if (opts.stop_time != INT64_MAX)
        recording_time = std::min(recording_time, opts.stop_time - ss); // a bad range is refused below
    for (unsigned i = 0; i < ic->nb_streams; i++)
        if ((ret = add_subpicture_header(ic->streams[i])) < 0)
            return ret;
    if ((ret = add_streams()) < 0)
        return ret;
    if (opts.stop_time != INT64_MAX && opts.stop_time <= ss) {
        log_error("-to value smaller than -ss; aborting.\n");
        return AVERROR(EINVAL);
    }
    if (recording_time <= 0) {
        log_error("Invalid -t value for input %s\n", opts.url.c_str());
        return AVERROR(EINVAL);
    }
    return 0;
}

// A DVD's subpicture streams come without the header that names their colours and picture size: the
// disc keeps the palette in its tables. Given as decoder options, both go into the stream's header, so a
// copied stream carries them into the output (Matroska stores it) and a decoder reads them from it.
int InputFile::add_subpicture_header(AVStream *st)
{
    AVCodecParameters *par = st->codecpar;
    if (par->codec_id != AV_CODEC_ID_DVD_SUBTITLE || par->extradata_size > 0)
        return 0;
    const AVCodec *codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return 0;
    AVDictionary *filtered = nullptr;
    int ret = filter_codec_opts(opts.dicts.codec_opts, par->codec_id, ic.get(), st, codec, &filtered, nullptr);
    Dict options;
    *options.get() = filtered;
    if (ret < 0)
        return ret;
    const AVDictionaryEntry *palette = av_dict_get(*options.get(), "palette", nullptr, 0);
    if (!palette)
        return 0;
    std::string colours;
    for (const char *p = palette->value; *p;) {
        const char *end = p;
        while (*end && *end != ',' && *end != ' ')
            end++;
        if (end > p)
            colours += (colours.empty() ? "" : ", ") + std::string(p, end);
        p = *end ? end + 1 : end;
    }
    std::string header;
    if (const AVDictionaryEntry *size = av_dict_get(*options.get(), "canvas_size", nullptr, 0)) {
        header = "size: " + std::string(size->value) + "\n";
    } else {
        for (unsigned i = 0; i < ic->nb_streams; i++) {
            const AVCodecParameters *v = ic->streams[i]->codecpar;
            if (v->codec_type == AVMEDIA_TYPE_VIDEO && v->width > 0 && v->height > 0) {
                header = "size: " + std::to_string(v->width) + "x" + std::to_string(v->height) + "\n";
                break;
            }
        }
    }
    header += "palette: " + colours + "\n";
    auto *data = static_cast<uint8_t *>(av_mallocz(header.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!data)
        return AVERROR(ENOMEM);
    std::memcpy(data, header.data(), header.size());
    par->extradata = data;
    par->extradata_size = static_cast<int>(header.size());
    return 0;
}

// One InputStream per stream of the file, with what the other stages may know of it.
int InputFile::add_streams()
{
    for (unsigned i = 0; i < ic->nb_streams; i++) {
        AVStream *st = ic->streams[i];
        st->discard = AVDISCARD_ALL; // until a consumer takes it
        InputStreamFacts facts;
        facts.file_index = index;
        facts.stream_index = st->index;
        facts.stream = st;
        facts.time_base = st->time_base;
        facts.cut_start = opts.start_time != AV_NOPTS_VALUE;
        facts.range_start = range_start;
        facts.recording_time = recording_time;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            facts.guessed_rate = av_guess_frame_rate(ic.get(), st, nullptr);
            // -r before the input retimes the video streams its specifier selects.
            int err = 0;
            const std::string *rate = match_stream_option(opts.frame_rates, ic.get(), st, &err);
            if (err < 0)
                return err;
            if (rate && av_parse_video_rate(&facts.forced_rate, rate->c_str()) < 0) {
                log_error("Invalid frame rate value: %s\n", rate->c_str());
                return AVERROR(EINVAL);
            }
        }
        streams.push_back(std::make_unique<InputStream>(*this, st, facts));
    }
    return 0;
}

int InputFile::read_packet(AVPacket *pkt)
{
    if (first_read_) {
        start_wall_ = std::chrono::steady_clock::now();
        first_read_ = false;
    }
    int ret = av_read_frame(ic.get(), pkt);
    if (ret == AVERROR_EOF && loops_left_ != 0) {
        if ((ret = restart_loop()) < 0)
            return ret;
        ret = av_read_frame(ic.get(), pkt);
    }
    if (ret < 0) {
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return ret;
        if (control_.stop_requested())
            return AVERROR_EOF;
        log_warning("Error reading input %s: %s\n", opts.url.c_str(), error_text(ret).c_str());
        return AVERROR_EOF; // like the ffmpeg tool: a read error ends this input, what came before is kept
    }
    AVStream *st = ic->streams[pkt->stream_index];
    if (opts.stream_loop != 0 && loop_offset_ == 0 && pkt->pts != AV_NOPTS_VALUE) {
        const int64_t file_start = ic->start_time == AV_NOPTS_VALUE ? 0 : ic->start_time;
        loop_length_ =
            std::max(loop_length_, av_rescale_q(pkt->pts + pkt->duration, st->time_base, time_base_q) - file_start);
    }
    const int64_t shift = av_rescale_q(ts_offset + loop_offset_ + discont_offset_, time_base_q, st->time_base);
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts += shift;
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts += shift;
    bridge_discontinuity(pkt, st);
    const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    if (ts != AV_NOPTS_VALUE)
        last_ts = av_rescale_q(ts, st->time_base, time_base_q);

    if (opts.rate_emulation && last_ts > 0) {
        // Read no faster than real time (live sources, streaming out).
        for (;;) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_wall_)
                    .count();
            if (elapsed >= last_ts || control_.interrupt_requested())
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(last_ts - elapsed, 20000)));
        }
    }
    return 0;
}

// A packet more than the threshold away from where its stream was expected, or clearly before the stream's
// latest packet, starts a new stretch of timestamps: the difference is taken out of this and every later
// packet of the file, as the ffmpeg tool does for such formats (it keeps -copyts timestamps as they are).
void InputFile::bridge_discontinuity(AVPacket *pkt, const AVStream *st)
{
    constexpr int64_t kJumpThreshold = 10 * AV_TIME_BASE; // the ffmpeg tool's -dts_delta_threshold
    constexpr int64_t kBackwardTolerance = AV_TIME_BASE / 10;
    const AVMediaType type = st->codecpar->codec_type;
    if (copy_ts || !(ic->iformat->flags & AVFMT_TS_DISCONT) || pkt->dts == AV_NOPTS_VALUE ||
        (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO))
        return;
    const auto i = static_cast<std::size_t>(pkt->stream_index);
    if (next_dts_.size() <= i) {
        next_dts_.resize(i + 1, AV_NOPTS_VALUE);
        last_dts_.resize(i + 1, AV_NOPTS_VALUE);
    }
    int64_t dts = av_rescale_q(pkt->dts, st->time_base, time_base_q);
    if (next_dts_[i] != AV_NOPTS_VALUE) {
        const int64_t delta = dts - next_dts_[i];
        if (delta > kJumpThreshold || delta < -kJumpThreshold || dts + kBackwardTolerance < last_dts_[i]) {
            log_verbose("%s: timestamp discontinuity in stream %d (%+.3f s), bridged\n", opts.url.c_str(),
                        pkt->stream_index, delta / 1e6);
            discont_offset_ -= delta;
            const int64_t step = av_rescale_q(delta, time_base_q, st->time_base);
            pkt->dts -= step;
            if (pkt->pts != AV_NOPTS_VALUE)
                pkt->pts -= step;
            dts -= delta;
        }
    }
    last_dts_[i] = dts;
    next_dts_[i] = dts + (pkt->duration > 0 ? av_rescale_q(pkt->duration, st->time_base, time_base_q) : 0);
}

// The end of one pass of -stream_loop: what the decoders hold is handed on (the graphs stay open), and
// reading starts again at the beginning, one pass length later on the timeline.
int InputFile::restart_loop()
{
    for (auto &s : streams) {
        const int ret = s->drain_for_loop();
        if (ret < 0)
            return ret;
    }
    const int64_t file_start = ic->start_time == AV_NOPTS_VALUE ? 0 : ic->start_time;
    const int ret = avformat_seek_file(ic.get(), -1, INT64_MIN, file_start, file_start, 0);
    if (ret < 0) {
        log_error("%s: cannot go back to the start for -stream_loop: %s\n", opts.url.c_str(), error_text(ret).c_str());
        return ret;
    }
    if (loop_length_ <= 0 && ic->duration > 0)
        loop_length_ = ic->duration;
    loop_offset_ += loop_length_;
    if (loops_left_ > 0)
        loops_left_--;
    return 0;
}

double InputFile::duration_seconds() const noexcept
{
    int64_t dur = ic->duration;
    if (dur == AV_NOPTS_VALUE || dur <= 0) {
        dur = AV_NOPTS_VALUE;
        for (unsigned i = 0; i < ic->nb_streams; i++) {
            const AVStream *st = ic->streams[i];
            if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
                dur = std::max(dur == AV_NOPTS_VALUE ? 0 : dur, av_rescale_q(st->duration, st->time_base, time_base_q));
        }
    }
    if (dur == AV_NOPTS_VALUE)
        return recording_time != INT64_MAX ? recording_time / 1e6 : NAN;
    double seconds = dur / 1e6;
    for (const auto &s : streams) {
        // A rate forced on the input stretches or shrinks the video's timeline.
        if (s->facts.rate_forced() && s->used()) {
            const AVRational native = s->facts.guessed_rate;
            if (native.num > 0 && native.den > 0)
                seconds = std::max(
                    seconds * av_q2d(native) / av_q2d(s->facts.forced_rate),
                    seconds * (std::any_of(streams.begin(), streams.end(),
                                           [](const auto &o) { return o->used() && o->type() == AVMEDIA_TYPE_AUDIO; })
                                   ? 1.0
                                   : 0.0));
        }
    }
    if (opts.stream_loop < 0)
        return recording_time != INT64_MAX ? recording_time / 1e6 : NAN;
    seconds *= opts.stream_loop + 1.0;
    if (opts.start_time != AV_NOPTS_VALUE)
        seconds -= opts.start_time / 1e6;
    if (recording_time != INT64_MAX)
        seconds = std::min(seconds, recording_time / 1e6);
    return std::max(seconds, 0.0);
}

} // namespace qvengine
