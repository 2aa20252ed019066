/*
 * Applies an audio-only profile to a converter's options and saves or loads its settings to and
 * from an INI section. Enum fields index name tables, and indexes out of range are reported
 * through ProfileAssertion. Each profile's keys carry its Index, so several profiles share one
 * section.
 */
#include "convert/TAVCustomAudioProfile.h"

#include "convert/TAVConverter.h"
#include "platform/TIniFile.h"

#include <cmath>

namespace quorvex {

TAVCustomAudioProfile::TAVCustomAudioProfile(TComponent* Owner) : TAVProfile(Owner) {}

std::string TAVCustomAudioProfile::AudioEncoderName() const {
    const auto i = static_cast<std::size_t>(FAudioEncoder);
    // An encoder index outside the table gives an empty name.
    return i < AudioEncoderArr.size() ? AudioEncoderArr[i] : "";
}

bool TAVCustomAudioProfile::ApplyProfile(TAVConverter& Converter) {
    TAVConvertOptions& O = Converter.ConvertOptions();
    TAudioOptions& A = O.AudioOptions();
    // Video and subtitles are disabled even with stream copy. Stream copy then returns early and
    // leaves the codec, bitrate and rate untouched.
    O.VideoOptions().SetVideoDisable(true);
    O.SubtitleOptions().SetSubtitleDisable(true);
    if (A.AudioStreamCopy()) {
        return true;
    }
    const auto encoder = static_cast<std::size_t>(FAudioEncoder);
    if (encoder >= AudioEncoderNames.size()) {
        ProfileAssertion("audio encoder " + std::to_string(encoder) + " out of range");
    }
    A.SetAudioCodecName(AudioEncoderNames[encoder]);
    if (FFormat != F_NONE) {
        const auto format = static_cast<std::size_t>(FFormat);
        if (format >= FormatNames.size()) {
            ProfileAssertion("format " + std::to_string(format) + " out of range");
        }
        O.SetOutputFormat(FormatNames[format]);
    }
    // A bitrate of 128.0 becomes 128000.
    A.SetBitrate(static_cast<std::int32_t>(std::nearbyint(FAudioBitrate * 1000.0)));
    A.SetAudioSampleRate(FSampleRate);
    // Any channel setting other than stereo2 gives 1 channel.
    A.SetAudioChannels(FAudioChannels == stereo2 ? 2 : 1);
    // Each name=value line becomes an advanced option.
    for (int i = 0; i < FOptions.Count(); ++i) {
        O.SetAdvancedOption(FOptions.Names(i), FOptions.ValueFromIndex(i));
    }
    return true;
}

void TAVCustomAudioProfile::DoSaveProfile(TIniFile& Ini, int Index) {
    TAVProfile::DoSaveProfile(Ini, Index);
    Ini.WriteBool(ProfileSection, Key("IsVideo", Index), false);
    Ini.WriteInteger(ProfileSection, Key("SampleRate", Index), FSampleRate);
    Ini.WriteInteger(ProfileSection, Key("AudioEncoder", Index), static_cast<int>(FAudioEncoder));
    Ini.WriteInteger(ProfileSection, Key("AudioChannels", Index), static_cast<int>(FAudioChannels));
    Ini.WriteFloat(ProfileSection, Key("AudioBitrate", Index), FAudioBitrate);
    Ini.WriteInteger(ProfileSection, Key("Format", Index), static_cast<int>(FFormat));
    Ini.WriteString(ProfileSection, Key("Options", Index), FOptions.CommaText());
}

void TAVCustomAudioProfile::DoLoadProfile(TIniFile& Ini, int Index) {
    TAVProfile::DoLoadProfile(Ini, Index);
    // Each read falls back to the current value, so a missing key leaves that field unchanged. The
    // values are applied through the setters.
    SetSampleRate(Ini.ReadInteger(ProfileSection, Key("SampleRate", Index), FSampleRate));
    SetAudioEncoder(static_cast<TCustomAudioEncoder>(
        Ini.ReadInteger(ProfileSection, Key("AudioEncoder", Index), static_cast<int>(FAudioEncoder))));
    SetAudioChannels(static_cast<TCustomAudioChannels>(
        Ini.ReadInteger(ProfileSection, Key("AudioChannels", Index), static_cast<int>(FAudioChannels))));
    SetAudioBitrate(Ini.ReadFloat(ProfileSection, Key("AudioBitrate", Index), FAudioBitrate));
    SetFormat(static_cast<TCustomAVFormat>(
        Ini.ReadInteger(ProfileSection, Key("Format", Index), static_cast<int>(FFormat))));
    FOptions.SetCommaText(Ini.ReadString(ProfileSection, Key("Options", Index), FOptions.CommaText()));
}

} // namespace quorvex
