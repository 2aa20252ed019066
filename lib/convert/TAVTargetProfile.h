// Base of the fixed-target profiles (VCD, SVCD, DVD, DV, DV50) for PAL, NTSC or film timing.
#pragma once

#include "convert/AVProfileTypes.h"
#include "convert/TAVProfile.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace quorvex {

class TAVTargetProfile : public TAVProfile {
public:
    explicit TAVTargetProfile(TComponent* Owner);

    TAVTarget Target() const { return FTarget; }
    void SetTarget(TAVTarget Value) { FTarget = Value; }

protected:
    // What one target writes; empty texts and zero numbers are left unchanged in the option model.
    struct TTargetSettings {
        const char* VideoCodec;
        const char* AudioCodec;
        const char* OutputFormat;
        bool SetsSize;
        bool AddsGop;
        std::int32_t PalWidth, PalHeight, NtscWidth, NtscHeight;
        std::int32_t VideoBitrate;
        std::int32_t AudioBitrate;
        std::vector<std::pair<const char*, const char*>> AdvancedOptions;
        std::int32_t AudioSampleRate;
        std::int32_t AudioChannels;
    };
    // Codecs and format, size and group of pictures, the table values, then the frame rate of Target.
    void ApplyTarget(TAVConverter& Converter, const TTargetSettings& Settings) const;

private:
    TAVTarget FTarget = pal;
};

} // namespace quorvex
