// Output video settings of a conversion.
#pragma once

#include "convert/TRational.h"
#include "platform/TPersistent.h"

#include <cstdint>
#include <string>

namespace quorvex {

// Values only; 0 and empty mean "not set". Owns its two rationals for its whole life. Main thread only.
class TVideoOptions : public TPersistent {
public:
    void Assign(const TPersistent& Source) override;

    std::int32_t FrameWidth() const { return FFrameWidth; }
    void SetFrameWidth(std::int32_t value);
    std::int32_t FrameHeight() const { return FFrameHeight; }
    void SetFrameHeight(std::int32_t value);
    const std::string& VideoCodecName() const { return FEncoderVideoCodecName; }
    void SetVideoCodecName(const std::string& value) { FEncoderVideoCodecName = value; }
    bool VideoDisable() const { return FVideoDisable; }
    void SetVideoDisable(bool value) { FVideoDisable = value; }
    bool VideoStreamCopy() const { return FVideoStreamCopy; }
    void SetVideoStreamCopy(bool value) { FVideoStreamCopy = value; }
    // Display aspect ratio; 4:3 is stored as 1.3333334f.
    float FrameAspectRatio() const { return FFrameAspectRatio; }
    void SetFrameAspectRatio(float value) { FFrameAspectRatio = value; }
    // Bits per second.
    std::int32_t Bitrate() const { return FBitrate; }
    void SetBitrate(std::int32_t value) { FBitrate = value; }
    // The owned rationals; the writers copy the values of value.
    TRational& FrameRate() { return FFrameRate; }
    const TRational& FrameRate() const { return FFrameRate; }
    void SetFrameRate(const TRational& value) { FFrameRate.Assign(value); }
    TRational& InputFrameRate() { return FInputFrameRate; }
    const TRational& InputFrameRate() const { return FInputFrameRate; }
    void SetInputFrameRate(const TRational& value) { FInputFrameRate.Assign(value); }
    const std::string& PixFormat() const { return FPixFormat; }
    void SetPixFormat(const std::string& value) { FPixFormat = value; }

private:
    std::int32_t FFrameWidth = 0;
    std::int32_t FFrameHeight = 0;
    std::string FEncoderVideoCodecName;
    bool FVideoDisable = false;
    bool FVideoStreamCopy = false;
    float FFrameAspectRatio = 0.0f;
    std::int32_t FBitrate = 0;
    TRational FFrameRate;
    TRational FInputFrameRate;
    std::string FPixFormat;
};

} // namespace quorvex
