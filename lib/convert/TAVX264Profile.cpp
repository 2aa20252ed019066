/*
 * H.264 profile whose apply step writes only the "preset" advanced option from its preset value.
 */
#include "convert/TAVX264Profile.h"

#include "convert/TAVConverter.h"

namespace quorvex {

TAVX264Profile::TAVX264Profile(TComponent* Owner) : TAVProfile(Owner) {
    FDescription = "H264 Profile";
    FExtension = ".mp4";
}

bool TAVX264Profile::ApplyProfile(TAVConverter& Converter) {
    const auto i = static_cast<std::size_t>(Fpreset);
    // A preset outside the name table falls back to "medium".
    Converter.ConvertOptions().SetAdvancedOption("preset",
                                                 i < PresetNames.size() ? PresetNames[i] : "medium");
    return true;
}

} // namespace quorvex
