// Enumerations and constant tables of the conversion profiles.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quorvex {

// Long value lists stay packed, several per line.
// clang-format off
enum TAVTarget : int { pal, ntsc, film };
enum TAVImageType : int { bitmap, jpeg, png, gif, tiff };
enum TPreset : int { ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, veryslow, placebo };
enum TCustomVideoEncoder : int { H263, H264, MPEG4, WMV2, MPEG2VIDEO, MSMPEGV3, RV20, XVID, FLV, VP8, HEVC };
enum TCustomAudioEncoder : int { AAC, WMAV2, AC3, MP2, MP3, PCM_S16LE, RA1, AMR_NB, VORBIS };
enum TCustomAVFormat : int {
    F_NONE, F_RM, F_MP4, F_ASF, F_AVI, F_3GP, F_3GP2, F_FLV, F_MOV, F_PSP, F_IPOD, F_SVCD, F_VCD, F_VOB, F_DVD,
    F_WEBM, F_AC3, F_MKV
};
enum TCustomFrameRate : int { rOriginal, r1499, r20, r2397, r24, r25, r2997, r30 };
enum TCustomAudioChannels : int { mono1, stereo2 };
enum TAVAspectRatio : int { AR_NONE, AR4_3 };
enum TAVFrameSize : int {
    fsOriginal, fsNtsc, fsPal, fsQntsc, fsIPaq, fsPsp, fsSpal, fsIPhone, fsSqcif, fsQcif, fsCif, fs4cif, fs16cif,
    fsQqvga, fsQvga, fsVga, fsSvga, fsXga, fsUxga, fsQxga, fsSxga, fsQsxga, fsHsxga, fsWvga, fsWxga, fsWsxga,
    fsWuxga, fsWoxga, fsWqsxga, fsWquxga, fsWhsxga, fsWhuxga, fsCga, fsEga, fsHd480, fsHd720, fsHd1080, fsMceHd
};
// clang-format on
// Declared for applications; no profile uses them.
enum TAVQuality : int { q_normal, q_high };
// The player has a TAVAudioChannel of its own (which channels it plays); this one is the channel count an
// application offers, so it lives in a namespace of its own and both headers can be included together.
namespace profile {
enum TAVAudioChannel : int { mono, stereo };
} // namespace profile
enum TAppleTVPreset : int { H264240p, H264480p, H264720p, Mp4High, Mp4Common, Mp4Low };

struct TFrameSize {
    const char* strSize;
    std::int32_t FrameWidth;
    std::int32_t FrameHeight;
};

// Frame rate of each target: pal 25/1, ntsc 30000/1001, film 24000/1001.
extern const std::array<std::int32_t, 3> FrameNum;
extern const std::array<std::int32_t, 3> FrameDen;
// Display names.
extern const std::array<const char*, 11> VideoEncoderArr;
extern const std::array<const char*, 9> AudioEncoderArr;
extern const std::array<const char*, 18> FormatArr;
extern const std::array<const char*, 8> FrameRateArr;
extern const std::array<const char*, 2> AudioChannelsArr;
extern const std::array<TFrameSize, 38> FrameSizeArr;
// What the profiles write into the option model.
extern const std::array<const char*, 11> VideoEncoderNames; // "h263", "libx264", ...
extern const std::array<const char*, 9> AudioEncoderNames;  // "aac", "wmav2", ...
extern const std::array<const char*, 18> FormatNames;       // "", "rm", "mp4", ...
extern const std::array<std::int32_t, 8> FrameRateNum;      // 0 for rOriginal
extern const std::array<std::int32_t, 8> FrameRateDen;
extern const std::array<const char*, 10> PresetNames; // "ultrafast", ...

// The failure of a profile step that meets an encoder or format value outside its enumeration.
[[noreturn]] void ProfileAssertion(const std::string& what);

} // namespace quorvex
