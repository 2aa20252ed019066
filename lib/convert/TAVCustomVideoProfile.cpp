/*
 * Extends the audio profile with video settings. ApplyProfile runs the audio steps first and then
 * overwrites the video part of the converter's option model. Saving and loading call the audio
 * versions before handling the video keys. Encoder, frame size, frame rate and aspect values pick
 * entries from shared tables, and each lookup checks its index against the table size.
 */
#include "convert/TAVCustomVideoProfile.h"

#include "convert/TAVConverter.h"
#include "platform/TIniFile.h"

#include <cstdlib>

namespace quorvex {

namespace {

// Encoders that the engine runs with one thread.
bool SingleThreaded(TCustomVideoEncoder encoder) {
    return encoder == H263 || encoder == WMV2 || encoder == RV20 || encoder == FLV || encoder == VP8;
}

} // namespace

TAVCustomVideoProfile::TAVCustomVideoProfile(TComponent* Owner) : TAVCustomAudioProfile(Owner) {}

bool TAVCustomVideoProfile::ApplyProfile(TAVConverter& Converter) {
    // The base call disables video, so it must run before the re-enable below; its result is what
    // this method returns.
    const bool result = TAVCustomAudioProfile::ApplyProfile(Converter);
    TAVConvertOptions& O = Converter.ConvertOptions();
    TVideoOptions& V = O.VideoOptions();
    V.SetVideoDisable(false);
    // An encoder outside the name table raises the profile assertion rather than indexing past the
    // end.
    const auto encoder = static_cast<std::size_t>(FVideoEncoder);
    if (encoder >= VideoEncoderNames.size()) {
        ProfileAssertion("video encoder " + std::to_string(encoder) + " out of range");
    }
    V.SetVideoCodecName(VideoEncoderNames[encoder]);
    if (SingleThreaded(FVideoEncoder)) {
        O.SetThreadCount(1);
    }
    // Only H264 gets these three fixed advanced options.
    if (FVideoEncoder == H264) {
        O.SetAdvancedOption("preset", "faster");
        O.SetAdvancedOption("mbd", "rd");
        O.SetAdvancedOption("level", "41");
    }
    // A zero or negative size leaves the option model's frame size as it is.
    if (FFrameWidth > 0) {
        V.SetFrameWidth(FFrameWidth);
    }
    if (FFrameHeight > 0) {
        V.SetFrameHeight(FFrameHeight);
    }
    // Converts kbit/s to bit/s, e.g. 800 becomes 800000.
    V.SetBitrate(FVideoBitrate * 1000);
    // Only 4:3 is written; any other aspect value leaves the model unchanged.
    if (FFrameAspectRatio == AR4_3) {
        V.SetFrameAspectRatio(4.0f / 3.0f);
    }
    const auto rate = static_cast<std::size_t>(FFrameRate);
    // A rate outside the tables is skipped without an assertion, unlike the encoder.
    if (FFrameRate != rOriginal && rate < FrameRateNum.size()) {
        V.SetFrameRate(TRational(FrameRateNum[rate], FrameRateDen[rate]));
    }
    return result;
}

TAVFrameSize TAVCustomVideoProfile::FrameSize() const {
    // The first match wins, so two entries with the same dimensions report the lower index.
    for (std::size_t i = 0; i < FrameSizeArr.size(); ++i) {
        if (FrameSizeArr[i].FrameWidth == FFrameWidth && FrameSizeArr[i].FrameHeight == FFrameHeight) {
            return static_cast<TAVFrameSize>(i);
        }
    }
    return fsOriginal;
}

std::string TAVCustomVideoProfile::VideoEncoderName() const {
    const auto i = static_cast<std::size_t>(FVideoEncoder);
    return i < VideoEncoderArr.size() ? VideoEncoderArr[i] : "";
}

double TAVCustomVideoProfile::VideoFrameRate() const {
    const auto i = static_cast<std::size_t>(FFrameRate);
    if (FFrameRate == rOriginal || i >= FrameRateArr.size()) {
        return 0.0;
    }
    // strtod reads the leading number of the table text; text with no number also yields 0.0.
    return std::strtod(FrameRateArr[i], nullptr);
}

void TAVCustomVideoProfile::DoSaveProfile(TIniFile& Ini, int Index) {
    TAVCustomAudioProfile::DoSaveProfile(Ini, Index);
    // IsVideo marks the entry as a video profile; this class's loader does not read it back.
    Ini.WriteBool(ProfileSection, Key("IsVideo", Index), true);
    Ini.WriteInteger(ProfileSection, Key("FrameWidth", Index), FFrameWidth);
    Ini.WriteInteger(ProfileSection, Key("FrameHeight", Index), FFrameHeight);
    Ini.WriteInteger(ProfileSection, Key("VideoEncoder", Index), static_cast<int>(FVideoEncoder));
    Ini.WriteInteger(ProfileSection, Key("FrameRate", Index), static_cast<int>(FFrameRate));
    Ini.WriteInteger(ProfileSection, Key("VideoBitrate", Index), FVideoBitrate);
}

void TAVCustomVideoProfile::DoLoadProfile(TIniFile& Ini, int Index) {
    TAVCustomAudioProfile::DoLoadProfile(Ini, Index);
    // Each read defaults to the current value, so a missing key, e.g. no FrameWidth3 for Index 3,
    // leaves the field unchanged.
    SetFrameWidth(Ini.ReadInteger(ProfileSection, Key("FrameWidth", Index), FFrameWidth));
    SetFrameHeight(Ini.ReadInteger(ProfileSection, Key("FrameHeight", Index), FFrameHeight));
    SetVideoEncoder(static_cast<TCustomVideoEncoder>(
        Ini.ReadInteger(ProfileSection, Key("VideoEncoder", Index), static_cast<int>(FVideoEncoder))));
    SetFrameRate(static_cast<TCustomFrameRate>(
        Ini.ReadInteger(ProfileSection, Key("FrameRate", Index), static_cast<int>(FFrameRate))));
    SetVideoBitrate(Ini.ReadInteger(ProfileSection, Key("VideoBitrate", Index), FVideoBitrate));
}

} // namespace quorvex
