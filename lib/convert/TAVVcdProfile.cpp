/*
 * Video CD target profile: MPEG-1 video and MP2 audio in the "vcd" muxer, at 352x288 for PAL or
 * 352x240 otherwise, with a group-of-pictures option added.
 */
#include "convert/TAVVcdProfile.h"

namespace quorvex {

TAVVcdProfile::TAVVcdProfile(TComponent* Owner) : TAVTargetProfile(Owner) {
    FDescription = "VCD";
    FExtension = ".mpg";
}

bool TAVVcdProfile::ApplyProfile(TAVConverter& Converter) {
    // maxrate and minrate both equal the 1150000 bit/s video bit rate; audio is 224000 bit/s at
    // 44100 Hz with 2 channels.
    static const TTargetSettings Settings{"mpeg1video",
                                          "mp2",
                                          "vcd",
                                          true,
                                          true,
                                          352,
                                          288,
                                          352,
                                          240,
                                          1150000,
                                          224000,
                                          {{"maxrate", "1150000"},
                                           {"minrate", "1150000"},
                                           {"bufsize", "327680"},
                                           {"packetsize", "2324"},
                                           {"muxrate", "1411200"}},
                                          44100,
                                          2};
    ApplyTarget(Converter, Settings);
    return true;
}

} // namespace quorvex
