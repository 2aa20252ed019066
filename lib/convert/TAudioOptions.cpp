/*
 * Audio option model helpers: names for the sample formats, and an Assign that copies another
 * TAudioOptions field by field.
 */
#include "convert/TAudioOptions.h"

namespace quorvex {

std::string AudioSampleFormatName(TAVAudioSampleFormat format) {
    switch (format) {
    case sfU8:
        return "u8";
    case sfS16:
        return "s16";
    case sfS32:
        return "s32";
    case sfFLT:
        return "flt";
    case sfDBL:
        return "dbl";
    case sfAuto:
        break;
    }
    // sfAuto, or any value outside the cases, gives an empty name.
    return {};
}

void TAudioOptions::SetAudioSampleFmt(TAVAudioSampleFormat value) {
    // sfAuto never replaces a stored format.
    if (value != sfAuto) {
        FAudioSampleFmt = value;
    }
}

void TAudioOptions::Assign(const TPersistent& Source) {
    if (const auto* other = dynamic_cast<const TAudioOptions*>(&Source)) {
        // Copies through the setters, so a source format of sfAuto leaves this object's format
        // unchanged.
        SetAudioDisable(other->AudioDisable());
        SetAudioChannels(other->AudioChannels());
        SetAudioSampleFmt(other->AudioSampleFmt());
        SetAudioSampleRate(other->AudioSampleRate());
        SetAudioStreamCopy(other->AudioStreamCopy());
        SetAudioCodecName(other->AudioCodecName());
        SetBitrate(other->Bitrate());
        return;
    }
    TPersistent::Assign(Source);
}

} // namespace quorvex
