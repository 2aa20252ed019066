/*
 * Super Video CD target profile: MPEG-2 video and MP2 audio in the "svcd" muxer, at 480x576 for
 * PAL or 480x480 otherwise, with a group-of-pictures option added.
 */
#include "convert/TAVSVcdProfile.h"

namespace quorvex {

TAVSVcdProfile::TAVSVcdProfile(TComponent* Owner) : TAVTargetProfile(Owner) {
    FDescription = "SVCD";
    FExtension = ".mpg";
}

bool TAVSVcdProfile::ApplyProfile(TAVConverter& Converter) {
    // Bit rates are in bit/s. 44100 Hz is set, while the zero channel count leaves the model's
    // channels unchanged, and scan_offset is among the advanced options written.
    static const TTargetSettings Settings{"mpeg2video",
                                          "mp2",
                                          "svcd",
                                          true,
                                          true,
                                          480,
                                          576,
                                          480,
                                          480,
                                          2040000,
                                          224000,
                                          {{"maxrate", "2516000"},
                                           {"minrate", "0"},
                                           {"bufsize", "1835008"},
                                           {"scan_offset", "1"},
                                           {"packetsize", "2324"}},
                                          44100,
                                          0};
    ApplyTarget(Converter, Settings);
    return true;
}

} // namespace quorvex
