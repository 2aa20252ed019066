// DVD video: MPEG-2 video, AC-3 audio, the "dvd" muxer.
#pragma once

#include "convert/TAVTargetProfile.h"

namespace quorvex {

class TAVDvdProfile : public TAVTargetProfile {
public:
    explicit TAVDvdProfile(TComponent* Owner);
    bool ApplyProfile(TAVConverter& Converter) override;
};

} // namespace quorvex
