/*
 * DVD target profile: MPEG-2 video and AC-3 audio in the "dvd" muxer, at 720x576 for PAL or
 * 720x480 otherwise, with a group-of-pictures option added.
 */
#include "convert/TAVDvdProfile.h"

namespace quorvex {

TAVDvdProfile::TAVDvdProfile(TComponent* Owner) : TAVTargetProfile(Owner) {
    FDescription = "DVD";
    FExtension = ".vob";
}

bool TAVDvdProfile::ApplyProfile(TAVConverter& Converter) {
    // Bit rates are in bit/s; the advanced options are written as text pairs in this order, and
    // the zero channel count leaves the model's channels as they are.
    static const TTargetSettings Settings{"mpeg2video",
                                          "ac3",
                                          "dvd",
                                          true,
                                          true,
                                          720,
                                          576,
                                          720,
                                          480,
                                          6000000,
                                          448000,
                                          {{"maxrate", "9000000"},
                                           {"minrate", "0"},
                                           {"bufsize", "1835008"},
                                           {"packetsize", "2048"},
                                           {"muxrate", "10080000"}},
                                          48000,
                                          0};
    ApplyTarget(Converter, Settings);
    return true;
}

} // namespace quorvex
