// DV50: only the frame rate of the target.
#pragma once

#include "convert/TAVTargetProfile.h"

namespace quorvex {

class TAVDv50Profile : public TAVTargetProfile {
public:
    explicit TAVDv50Profile(TComponent* Owner);
    bool ApplyProfile(TAVConverter& Converter) override;
};

} // namespace quorvex
