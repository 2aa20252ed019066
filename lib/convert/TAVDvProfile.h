// DV: the "dv" muxer at the standard DV picture size, 48 kHz stereo.
#pragma once

#include "convert/TAVTargetProfile.h"

namespace quorvex {

class TAVDvProfile : public TAVTargetProfile {
public:
    explicit TAVDvProfile(TComponent* Owner);
    bool ApplyProfile(TAVConverter& Converter) override;
};

} // namespace quorvex
