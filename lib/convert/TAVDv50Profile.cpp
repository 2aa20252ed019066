/*
 * DV50 target profile whose settings table is all empty and zero, so applying it writes only the
 * frame rate of the chosen target.
 */
#include "convert/TAVDv50Profile.h"

namespace quorvex {

TAVDv50Profile::TAVDv50Profile(TComponent* Owner) : TAVTargetProfile(Owner) {
    FDescription = "DV50";
    FExtension = ".dv";
}

bool TAVDv50Profile::ApplyProfile(TAVConverter& Converter) {
    static const TTargetSettings Settings{nullptr, nullptr, nullptr, false, false, 0, 0,
                                          0,       0,       0,       0,     {},    0, 0};
    ApplyTarget(Converter, Settings);
    return true;
}

} // namespace quorvex
