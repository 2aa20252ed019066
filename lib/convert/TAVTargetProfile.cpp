/*
 * Writes one fixed target's table into the converter's option model. The Target value picks the
 * PAL or other picture size and group-of-pictures option, and the method finishes with the
 * target's frame rate.
 */
#include "convert/TAVTargetProfile.h"

#include "convert/TAVConverter.h"

namespace quorvex {

TAVTargetProfile::TAVTargetProfile(TComponent* Owner) : TAVProfile(Owner) {}

void TAVTargetProfile::ApplyTarget(TAVConverter& Converter, const TTargetSettings& S) const {
    TAVConvertOptions& O = Converter.ConvertOptions();
    TAudioOptions& A = O.AudioOptions();
    TVideoOptions& V = O.VideoOptions();
    const auto t =
        static_cast<std::size_t>(FTarget) < FrameNum.size() ? static_cast<std::size_t>(FTarget) : 0;
    // Every target other than pal takes the NTSC sizes and "g=18"; e.g. VCD with ntsc gives
    // 352x240.
    const bool isPal = FTarget == pal;

    if (S.VideoCodec) {
        V.SetVideoCodecName(S.VideoCodec);
    }
    if (S.AudioCodec) {
        A.SetAudioCodecName(S.AudioCodec);
    }
    if (S.OutputFormat) {
        O.SetOutputFormat(S.OutputFormat);
    }
    if (S.SetsSize) {
        V.SetFrameWidth(isPal ? S.PalWidth : S.NtscWidth);
        V.SetFrameHeight(isPal ? S.PalHeight : S.NtscHeight);
        if (S.AddsGop) {
            O.OutputOptions().Add(isPal ? "g=15" : "g=18");
        }
    }
    if (S.VideoBitrate) {
        V.SetBitrate(S.VideoBitrate);
    }
    if (S.AudioBitrate) {
        A.SetBitrate(S.AudioBitrate);
    }
    for (const auto& [name, value] : S.AdvancedOptions) {
        O.SetAdvancedOption(name, value);
    }
    if (S.AudioSampleRate) {
        A.SetAudioSampleRate(S.AudioSampleRate);
    }
    if (S.AudioChannels) {
        A.SetAudioChannels(S.AudioChannels);
    }
    // Written unconditionally, so even an all-zero table such as DV50's sets the frame rate.
    V.SetFrameRate(TRational(FrameNum[t], FrameDen[t]));
}

} // namespace quorvex
