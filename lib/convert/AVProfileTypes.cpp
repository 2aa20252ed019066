/*
 * Holds the constant tables behind the profile enumerations. Each table is indexed by its
 * enumeration and has as many entries as it has values: the *Arr tables give display names, while
 * the *Names and FrameRate* tables give what a profile writes into the option model.
 * ProfileAssertion is the shared way a profile step fails.
 */
#include "convert/AVProfileTypes.h"

#include "platform/Exception.h"

namespace quorvex {

// Indexed by TAVTarget; ntsc gives 30000/1001, about 29.97 frames per second.
const std::array<std::int32_t, 3> FrameNum{25, 30000, 24000};
const std::array<std::int32_t, 3> FrameDen{1, 1001, 1001};

// Same order and count (11) as TCustomVideoEncoder; VideoEncoderNames below is parallel to it.
const std::array<const char*, 11> VideoEncoderArr{"H263", "H264", "MPEG4", "WMV2", "MPEG2VIDEO", "MSMPEGV3",
                                                  "RV20", "XVID", "FLV",   "VP8",  "HEVC"};
// Same order and count (9) as TCustomAudioEncoder, parallel to AudioEncoderNames.
const std::array<const char*, 9> AudioEncoderArr{"AAC",       "WMAV2", "AC3",    "MP2",   "MP3",
                                                 "PCM_S16LE", "RA1",   "AMR_NB", "VORBIS"};
// Same order as TCustomAVFormat (18 values), parallel to FormatNames.
const std::array<const char*, 18> FormatArr{"NONE", "RM",  "MP4", "ASF",  "AVI",  "3GP",
                                            "3GP2", "FLV", "MOV", "PSP",  "IPOD", "SVCD",
                                            "VCD",  "VOB", "DVD", "WEBM", "AC3",  "MKV"};
// Indexed by TCustomFrameRate; the numeric rate of each index is in FrameRateNum/FrameRateDen.
const std::array<const char*, 8> FrameRateArr{"Original", "14.99", "20", "23.97", "24", "25", "29.97", "30"};
const std::array<const char*, 2> AudioChannelsArr{"mono", "stereo"};

// Indexed by TAVFrameSize (38 values); the first entry has width and height 0.
const std::array<TFrameSize, 38> FrameSizeArr{{
    {"Original", 0, 0},
    {"ntsc(720x480)", 720, 480},
    {"pal(720x576)", 720, 576},
    {"352x240", 352, 240},
    {"240x240)", 240, 240},
    {"368x208", 368, 208},
    {"spal(768x576)", 768, 576},
    {"480x320", 480, 320},
    {"sqcif(128x96)", 128, 96},
    {"qcif(176x144)", 176, 144},
    {"cif(352x288)", 352, 288},
    {"4cif(704x576)", 704, 576},
    {"16cif(1408x1152)", 1408, 1152},
    {"qqvga(160x120)", 160, 120},
    {"qvga(320x240)", 320, 240},
    {"vga(640x480)", 640, 480},
    {"svga(800x600)", 800, 600},
    {"xga(1024x768)", 1024, 768},
    {"uxga(1600x1200)", 1600, 1200},
    {"qxga(2048x1536)", 2048, 1536},
    {"sxga(1280x1024)", 1280, 1024},
    {"qsxga(2560x2048)", 2560, 2048},
    {"hsxga(5120x4096)", 5120, 4096},
    {"wvga(852x480)", 852, 480},
    {"wxga(1366x678)", 1366, 768},
    {"wsxga(1600x1024)", 1600, 1024},
    {"wuxga(1920x1200)", 1920, 1200},
    {"woxga(2560x1600)", 2560, 1600},
    {"wqsxga(3200x2048)", 3200, 2048},
    {"wquxga(3840x2400)", 3840, 2400},
    {"whsxga(6400x4096)", 6400, 4096},
    {"whuxga(7680x4800)", 7680, 4800},
    {"cga(320x200)", 320, 200},
    {"ega(640x350)", 640, 350},
    {"hd480(852x480)", 852, 480},
    {"hd720(1280x720)", 1280, 720},
    {"hd1080(1920x1080)", 1920, 1080},
    {"1440x1080", 1440, 1080},
}};

const std::array<const char*, 11> VideoEncoderNames{"h263",       "libx264", "mpeg4",  "wmv2",
                                                    "mpeg2video", "msmpeg4", "rv20",   "libxvid",
                                                    "flv",        "libvpx",  "libx265"};
const std::array<const char*, 9> AudioEncoderNames{
    "aac", "wmav2", "ac3", "mp2", "libmp3lame", "pcm_s16le", "real_144", "libopencore_amrnb", "libvorbis"};
// F_NONE maps to an empty name.
const std::array<const char*, 18> FormatNames{"",    "rm",  "mp4", "asf",  "avi",  "3gp",
                                              "3g2", "flv", "mov", "psp",  "ipod", "svcd",
                                              "vcd", "vob", "dvd", "webm", "ac3",  "matroska"};
// Index r2997 gives 30000/1001; rOriginal gives 0/0, so a reader must test for 0 before dividing.
const std::array<std::int32_t, 8> FrameRateNum{0, 15000, 20, 24000, 24, 25, 30000, 30};
const std::array<std::int32_t, 8> FrameRateDen{0, 1001, 1, 1001, 1, 1, 1001, 1};
// Same order as TPreset, so PresetNames[medium] is "medium".
const std::array<const char*, 10> PresetNames{"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                              "medium",    "slow",      "slower",   "veryslow", "placebo"};

// Always throws; ProfileAssertion("video encoder") raises "Assertion failed (AVProfile): video
// encoder".
void ProfileAssertion(const std::string& what) {
    throw Exception("Assertion failed (AVProfile): " + what);
}

} // namespace quorvex
