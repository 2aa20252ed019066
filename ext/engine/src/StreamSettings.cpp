/*
 * Fills a StreamSettings for one stream from the per-stream option lists of a FileOptions. Each
 * option goes through match_stream_option, which picks the value whose specifier selects the
 * stream; a specifier error ends the parse at once. Text options are copied as they are, the rest
 * are parsed with libavutil helpers or C conversions, and a bad value is logged through invalid.
 * Fields with no matching value keep what out held before the call, except rate_given.
 */
#include "StreamSettings.h"

#include "CommandLine.h"
#include "EngineLog.h"
#include "FileOptions.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

#include <cstdlib>

namespace qvengine {

namespace {

// One option's value for the stream, or the failure of its specifier.
struct Match {
    const std::string *value = nullptr;
    int error = 0;
};

Match find(const std::vector<SpecValue> &values, AVFormatContext *s, AVStream *st)
{
    Match m;
    // match_stream_option reports a bad specifier through m.error; a null value means no specifier
    // of the option selects st.
    m.value = match_stream_option(values, s, st, &m.error);
    return m;
}

int invalid(const char *what, const std::string &value)
{
    log_error("%s: %s\n", what, value.c_str());
    // Callers return this at once, so the first bad value ends the parse with EINVAL.
    return AVERROR(EINVAL);
}

} // namespace

int parse_stream_settings(const FileOptions &o, AVFormatContext *s, AVStream *st, StreamSettings &out)
{
    // Text options: taken as they are.
    const struct {
        // These are references, so assigning t.to writes into out itself.
        const std::vector<SpecValue> &values;
        std::string &to;
    } texts[] = {{o.bitstream_filters, out.bsf}, {o.filters, out.filter}, {o.fps_modes, out.fps_mode}};
    for (const auto &t : texts) {
        const Match m = find(t.values, s, st);
        if (m.error < 0)
            return m.error;
        if (m.value)
            t.to = *m.value;
    }

    Match m = find(o.frame_rates, s, st);
    if (m.error < 0)
        return m.error;
    if (m.value && av_parse_video_rate(&out.frame_rate, m.value->c_str()) < 0)
        return invalid("Invalid framerate value", *m.value);
    // Set to false, not left alone, when no -r selects this stream; it is set only once the rate
    // has parsed.
    out.rate_given = m.value != nullptr;

    if ((m = find(o.frame_sizes, s, st)).error < 0)
        return m.error;
    if (m.value && av_parse_video_size(&out.width, &out.height, m.value->c_str()) < 0)
        return invalid("Invalid frame size", *m.value);

    if ((m = find(o.aspect_ratios, s, st)).error < 0)
        return m.error;
    // 255 caps numerator and denominator; "16:9" gives 16/9, while "-4:3" fails the num check.
    if (m.value && (av_parse_ratio(&out.aspect, m.value->c_str(), 255, 0, nullptr) < 0 || out.aspect.num < 0 ||
                    out.aspect.den <= 0))
        return invalid("Invalid aspect ratio", *m.value);

    if ((m = find(o.pix_fmts, s, st)).error < 0)
        return m.error;
    if (m.value && (out.pix_fmt = av_get_pix_fmt(m.value->c_str())) == AV_PIX_FMT_NONE)
        return invalid("Unknown pixel format requested", *m.value);

    if ((m = find(o.audio_channels, s, st)).error < 0)
        return m.error;
    // atoi gives 0 for text that is not a number, so "two" is refused, but "2x" reads as 2 and
    // passes.
    if (m.value && (out.channels = std::atoi(m.value->c_str())) <= 0)
        return invalid("Invalid number of audio channels", *m.value);

    if ((m = find(o.sample_rates, s, st)).error < 0)
        return m.error;
    if (m.value && (out.sample_rate = std::atoi(m.value->c_str())) <= 0)
        return invalid("Invalid audio sample rate", *m.value);

    if ((m = find(o.sample_fmts, s, st)).error < 0)
        return m.error;
    if (m.value && (out.sample_fmt = av_get_sample_fmt(m.value->c_str())) == AV_SAMPLE_FMT_NONE)
        return invalid("Invalid sample format", *m.value);

    if ((m = find(o.max_frames, s, st)).error < 0)
        return m.error;
    // Unlike the fields above, there is no check here: strtoll turns "abc" into 0 without failing,
    // and strtod below behaves the same way.
    if (m.value)
        out.max_frames = std::strtoll(m.value->c_str(), nullptr, 10);

    if ((m = find(o.qscales, s, st)).error < 0)
        return m.error;
    if (m.value)
        out.qscale = std::strtod(m.value->c_str(), nullptr);
    return 0;
}

} // namespace qvengine
