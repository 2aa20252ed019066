// A user-defined audio profile: encoder, bit rate, channels, sample rate, container and extra options.
#pragma once

#include "convert/AVProfileTypes.h"
#include "convert/TAVProfile.h"
#include "platform/TStringList.h"

#include <cstdint>
#include <string>

namespace quorvex {

class TAVCustomAudioProfile : public TAVProfile {
public:
    explicit TAVCustomAudioProfile(TComponent* Owner);

    // Disables video and subtitles; unless audio stream copy is already on, writes the audio settings.
    // Throws the AVProfile assertion for an encoder or format outside its enumeration.
    bool ApplyProfile(TAVConverter& Converter) override;

    std::int32_t SampleRate() const { return FSampleRate; }
    void SetSampleRate(std::int32_t Value) { FSampleRate = Value; }
    TCustomAudioEncoder AudioEncoder() const { return FAudioEncoder; }
    void SetAudioEncoder(TCustomAudioEncoder Value) { FAudioEncoder = Value; }
    // kbit/s.
    double AudioBitrate() const { return FAudioBitrate; }
    void SetAudioBitrate(double Value) { FAudioBitrate = Value; }
    TCustomAudioChannels AudioChannels() const { return FAudioChannels; }
    void SetAudioChannels(TCustomAudioChannels Value) { FAudioChannels = Value; }
    TCustomAVFormat Format() const { return FFormat; }
    void SetFormat(TCustomAVFormat Value) { FFormat = Value; }
    TStringList& Options() { return FOptions; }
    const TStringList& Options() const { return FOptions; }
    void SetOptions(const TStringList& Value) { FOptions.Assign(Value); }
    // Display name of AudioEncoder; empty outside the enumeration.
    std::string AudioEncoderName() const;

protected:
    void DoSaveProfile(TIniFile& Ini, int Index) override;
    void DoLoadProfile(TIniFile& Ini, int Index) override;

private:
    std::int32_t FSampleRate = 0;
    TCustomAudioEncoder FAudioEncoder = AAC;
    double FAudioBitrate = 0.0;
    TCustomAudioChannels FAudioChannels = mono1;
    TCustomAVFormat FFormat = F_NONE;
    TStringList FOptions;
};

} // namespace quorvex
