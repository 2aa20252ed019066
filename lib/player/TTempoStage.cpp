/*
 * Builds an FFmpeg filter graph of abuffer, one or more atempo stages and abuffersink for one
 * frame shape and rate, then moves sound through it with Push, Finish and Pull. Configure starts
 * from Reset, and any failure resets again before throwing, so a failed build leaves the stage
 * inactive. Output time is derived rather than read from filtered frames: the first Push fixes an
 * origin and Pull counts the samples given out, each standing for FRate input samples. Accepts
 * lets the caller keep the graph only while rate, format, sample rate and layout all match.
 */
#include "player/TTempoStage.h"

#include "binding/EntryPoints.h"
#include "player/FFCompat.h"
#include "platform/Exception.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace quorvex {

namespace {

// One atempo stage accepts 0.5..2; a rate beyond that is split into equal stages that each stay inside.
int StageCount(double rate) {
    // Finds the smallest count whose equal root of rate lies in 0.5..2. For rate 3, one stage
    // fails (3 > 2) and two give sqrt(3) ≈ 1.732. For rate 0.3, two give about 0.548. Configure
    // rejects non-positive rates before calling.
    int stages = 1;
    while (std::pow(rate, 1.0 / stages) < 0.5 || std::pow(rate, 1.0 / stages) > 2.0) {
        ++stages;
    }
    return stages;
}

} // namespace

TTempoStage::~TTempoStage() {
    Reset();
}

void TTempoStage::Reset() {
    FGraph.reset();
    FSource = FSink = nullptr;
    // Frees whatever the copied layout holds, so Configure can copy into it again.
    av_channel_layout_uninit(&FLayout);
    FFormat = -1;
    FSampleRate = 0;
    FRate = 1.0;
    FOrigin = 0;
    FOriginKnown = false;
    FAnyPushed = false;
    FSamplesOut = 0;
    FFinishing = false;
}

void TTempoStage::Configure(double rate, const AVFrame* like) {
    Reset();
    // Resets before the exception leaves, so a half-built graph and the layout copy are released.
    const auto fail = [this]() {
        Reset();
        return Exception("Can not create tempo filter");
    };
    // The negated comparison also rejects a NaN rate.
    if (!like || like->sample_rate <= 0 || like->format < 0 || !(rate > 0)) {
        throw fail();
    }
    FGraph.reset(avfilter_graph_alloc());
    if (!FGraph) {
        throw fail();
    }
    FGraph->nb_threads = 1;
    if (av_channel_layout_copy(&FLayout, &like->ch_layout) < 0) {
        throw fail();
    }
    const std::string layout = DescribeLayout(&FLayout);
    const char* format = av_get_sample_fmt_name(static_cast<AVSampleFormat>(like->format));
    if (layout.empty() || !format) {
        throw fail();
    }
    char args[256];
    // The time base 1/sample_rate makes one tick equal to one sample.
    std::snprintf(args, sizeof args, "sample_rate=%d:sample_fmt=%s:time_base=1/%d:channel_layout=%s",
                  like->sample_rate, format, like->sample_rate, layout.c_str());
    if (avfilter_graph_create_filter(&FSource, avfilter_get_by_name("abuffer"), "tempo_in", args, nullptr,
                                     FGraph.get()) < 0 ||
        avfilter_graph_create_filter(&FSink, avfilter_get_by_name("abuffersink"), "tempo_out", nullptr,
                                     nullptr, FGraph.get()) < 0) {
        throw fail();
    }
    AVFilterContext* last = FSource;
    const int stages = StageCount(rate);
    const double stageRate = std::pow(rate, 1.0 / stages);
    for (int i = 0; i < stages; ++i) {
        char name[32];
        char tempo[32];
        std::snprintf(name, sizeof name, "tempo_%d", i);
        // For rate 3 this writes tempo=1.732050808 into each of the two stages.
        std::snprintf(tempo, sizeof tempo, "tempo=%.9f", stageRate);
        AVFilterContext* stage = nullptr;
        if (avfilter_graph_create_filter(&stage, avfilter_get_by_name("atempo"), name, tempo, nullptr,
                                         FGraph.get()) < 0 ||
            avfilter_link(last, 0, stage, 0) < 0) {
            throw fail();
        }
        last = stage;
    }
    // The sink link closes the chain. Configuring the graph fixes the input shape, which is why
    // Accepts must match it.
    if (avfilter_link(last, 0, FSink, 0) < 0 || avfilter_graph_config(FGraph.get(), nullptr) < 0) {
        throw fail();
    }
    FRate = rate;
    FFormat = like->format;
    FSampleRate = like->sample_rate;
}

bool TTempoStage::Accepts(double rate, const AVFrame* frame) const {
    // The rate is compared exactly, so any change of rate needs a new Configure.
    return Active() && rate == FRate && frame->format == FFormat && frame->sample_rate == FSampleRate &&
           av_channel_layout_compare(&frame->ch_layout, &FLayout) == 0;
}

int TTempoStage::Push(const AVFrame* frame, double pts) {
    // Once Finish has sent the end of input, further frames are refused.
    if (!Active() || FFinishing) {
        return AVERROR(EINVAL);
    }
    // Only the first push sets the origin, and later pts values are ignored. A NaN first pts makes
    // every output time NaN.
    if (!FAnyPushed) {
        FAnyPushed = true;
        FOriginKnown = !std::isnan(pts);
        FOrigin = FOriginKnown ? pts : 0;
    }
    // KEEP_REF makes the source take its own reference, leaving the caller's frame untouched.
    return av_buffersrc_add_frame_flags(FSource, const_cast<AVFrame*>(frame), AV_BUFFERSRC_FLAG_KEEP_REF);
}

int TTempoStage::Finish() {
    if (!Active()) {
        return AVERROR(EINVAL);
    }
    FFinishing = true;
    // A null frame tells abuffer the input has ended, so atempo flushes what it still holds.
    return av_buffersrc_add_frame(FSource, nullptr);
}

int TTempoStage::Pull(AVFrame* out, double* pts, double* duration) {
    if (!Active()) {
        return AVERROR(EINVAL);
    }
    av_frame_unref(out);
    const int ret = av_buffersink_get_frame_flags(FSink, out, 0);
    // EAGAIN means the filters need more input. AVERROR_EOF and other errors pass through as
    // negative values.
    if (ret == AVERROR(EAGAIN)) {
        return 0;
    }
    if (ret < 0) {
        return ret;
    }
    // Each sample given out stands for FRate samples of the movie.
    const double perSample = FRate / FSampleRate;
    *pts = FOriginKnown ? FOrigin + static_cast<double>(FSamplesOut) * perSample
                        : std::numeric_limits<double>::quiet_NaN();
    *duration = static_cast<double>(out->nb_samples) * perSample;
    // Example: at 48000 Hz and rate 2, a first piece of 1024 samples covers 1024 × 2 / 48000 ≈
    // 0.0427 s. The next piece starts at origin + 0.0427.
    FSamplesOut += out->nb_samples;
    return 1;
}

} // namespace quorvex
