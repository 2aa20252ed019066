// Changes the tempo of decoded sound without changing its pitch, through FFmpeg's atempo filter (chained
// when the rate lies beyond one stage's 0.5..2 range), and keeps the movie time of the sound it gives out.
// Used by one thread at a time (the mixer thread); not thread-safe.
#pragma once

#include "binding/FFPtr.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

struct AVFilterContext;

namespace quorvex {

class TTempoStage {
public:
    TTempoStage() = default;
    ~TTempoStage();
    TTempoStage(const TTempoStage&) = delete;
    TTempoStage& operator=(const TTempoStage&) = delete;

    // Builds the stage for frames shaped like `like` (format, rate, layout) at rate (0.25..4). Throws
    // Exception ("Can not create tempo filter") when FFmpeg cannot build it; the stage is then inactive.
    void Configure(double rate, const AVFrame* like);
    // Frees the stage and whatever it still holds.
    void Reset();
    bool Active() const { return FGraph != nullptr; }
    // Only while active: the rate it was built for.
    double Rate() const { return FRate; }
    // Only while active: frame has the shape the stage was built for and rate is its rate.
    bool Accepts(double rate, const AVFrame* frame) const;
    // Adds frame (the caller keeps its reference); pts is the movie time of its first sample in seconds
    // (NaN when unknown). Negative FFmpeg error on failure.
    int Push(const AVFrame* frame, double pts);
    // Ends the input: the sound still inside comes out through Pull, which then reports AVERROR_EOF.
    int Finish();
    bool Finishing() const { return FFinishing; }
    // 1: out (unreferenced first) holds the next piece of sound, *pts the movie time of its first sample
    // (NaN when unknown) and *duration the movie seconds it covers; 0: more input is needed; AVERROR_EOF:
    // everything is out after Finish; another negative value: an FFmpeg error.
    int Pull(AVFrame* out, double* pts, double* duration);

private:
    TFilterGraphPtr FGraph;
    AVFilterContext* FSource = nullptr; // owned by FGraph
    AVFilterContext* FSink = nullptr;   // owned by FGraph
    double FRate = 1.0;
    int FFormat = -1;
    int FSampleRate = 0;
    AVChannelLayout FLayout{};
    double FOrigin = 0;        // movie time of the first sample pushed since Configure
    bool FOriginKnown = false; // a frame with a time stamp was pushed first
    bool FAnyPushed = false;
    std::int64_t FSamplesOut = 0; // samples given out since Configure
    bool FFinishing = false;
};

} // namespace quorvex
