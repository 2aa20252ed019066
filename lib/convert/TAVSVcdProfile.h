// Super Video CD: MPEG-2 video, MP2 audio, the "svcd" muxer.
#pragma once

#include "convert/TAVTargetProfile.h"

namespace quorvex {

class TAVSVcdProfile : public TAVTargetProfile {
public:
    explicit TAVSVcdProfile(TComponent* Owner);
    bool ApplyProfile(TAVConverter& Converter) override;
};

} // namespace quorvex
