// A user-defined profile with video: the audio settings plus encoder, size, bit rate, rate and aspect.
#pragma once

#include "convert/TAVCustomAudioProfile.h"

namespace quorvex {

class TAVCustomVideoProfile : public TAVCustomAudioProfile {
public:
    explicit TAVCustomVideoProfile(TComponent* Owner);

    // The audio profile's steps (including its early stop when audio stream copy is on), then re-enables
    // video and writes the video settings. Throws the AVProfile assertion for an encoder out of range.
    bool ApplyProfile(TAVConverter& Converter) override;

    // 0 keeps the option model's value.
    std::int32_t FrameWidth() const { return FFrameWidth; }
    void SetFrameWidth(std::int32_t Value) { FFrameWidth = Value; }
    std::int32_t FrameHeight() const { return FFrameHeight; }
    void SetFrameHeight(std::int32_t Value) { FFrameHeight = Value; }
    TCustomVideoEncoder VideoEncoder() const { return FVideoEncoder; }
    void SetVideoEncoder(TCustomVideoEncoder Value) { FVideoEncoder = Value; }
    TCustomFrameRate FrameRate() const { return FFrameRate; }
    void SetFrameRate(TCustomFrameRate Value) { FFrameRate = Value; }
    // kbit/s.
    std::int32_t VideoBitrate() const { return FVideoBitrate; }
    void SetVideoBitrate(std::int32_t Value) { FVideoBitrate = Value; }
    // Stored only; applying ignores it.
    std::int32_t Pass() const { return FPass; }
    void SetPass(std::int32_t Value) { FPass = Value; }
    TAVAspectRatio FrameAspectRatio() const { return FFrameAspectRatio; }
    void SetFrameAspectRatio(TAVAspectRatio Value) { FFrameAspectRatio = Value; }

    // The first entry of FrameSizeArr with this width and height; fsOriginal when none matches.
    TAVFrameSize FrameSize() const;
    std::string VideoEncoderName() const;
    // The number of FrameRateArr for FrameRate; 0 for rOriginal.
    double VideoFrameRate() const;

protected:
    void DoSaveProfile(TIniFile& Ini, int Index) override;
    void DoLoadProfile(TIniFile& Ini, int Index) override;

private:
    std::int32_t FFrameWidth = 0;
    TCustomVideoEncoder FVideoEncoder = H263;
    TCustomFrameRate FFrameRate = rOriginal;
    std::int32_t FVideoBitrate = 0;
    std::int32_t FFrameHeight = 0;
    std::int32_t FPass = 0;
    TAVAspectRatio FFrameAspectRatio = AR_NONE;
};

} // namespace quorvex
