// Video CD: MPEG-1 video, MP2 audio, the "vcd" muxer.
#pragma once

#include "convert/TAVTargetProfile.h"

namespace quorvex {

class TAVVcdProfile : public TAVTargetProfile {
public:
    explicit TAVVcdProfile(TComponent* Owner);
    bool ApplyProfile(TAVConverter& Converter) override;
};

} // namespace quorvex
