// H.264 output with one of the encoder's speed presets.
#pragma once

#include "convert/AVProfileTypes.h"
#include "convert/TAVProfile.h"

namespace quorvex {

class TAVX264Profile : public TAVProfile {
public:
    explicit TAVX264Profile(TComponent* Owner);
    // Sets the advanced option "preset" to the preset's name.
    bool ApplyProfile(TAVConverter& Converter) override;

    TPreset preset() const { return Fpreset; }
    void Setpreset(TPreset Value) { Fpreset = Value; }

private:
    TPreset Fpreset = medium;
};

} // namespace quorvex
