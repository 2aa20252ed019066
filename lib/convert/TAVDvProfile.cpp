/*
 * DV target profile: selects the "dv" muxer and writes 720x576 for PAL or 720x480 otherwise, 48000
 * Hz and 2 channels, leaving codecs and bit rates untouched.
 */
#include "convert/TAVDvProfile.h"

namespace quorvex {

TAVDvProfile::TAVDvProfile(TComponent* Owner) : TAVTargetProfile(Owner) {
    FDescription = "DV";
    FExtension = ".dv";
}

bool TAVDvProfile::ApplyProfile(TAVConverter& Converter) {
    static const TTargetSettings Settings{nullptr, nullptr, "dv", true, false, 720,   576,
                                          720,     480,     0,    0,    {},    48000, 2};
    ApplyTarget(Converter, Settings);
    return true;
}

} // namespace quorvex
