// Output audio settings of a conversion.
#pragma once

#include "platform/TPersistent.h"

#include <cstdint>
#include <string>

namespace quorvex {

enum TAVAudioSampleFormat : int { sfAuto, sfU8, sfS16, sfS32, sfFLT, sfDBL };

// The sample-format name the command builder writes ("u8", "s16", ...); empty for sfAuto and for a value
// outside the enumeration.
std::string AudioSampleFormatName(TAVAudioSampleFormat format);

// Values only; 0 and empty mean "not set". Main thread only.
class TAudioOptions : public TPersistent {
public:
    // Copies every value through the writers (so a stored sample format survives a source holding sfAuto).
    void Assign(const TPersistent& Source) override;

    std::int32_t AudioChannels() const { return FAudioChannels; }
    void SetAudioChannels(std::int32_t value) { FAudioChannels = value; }
    std::int32_t AudioSampleRate() const { return FAudioSampleRate; }
    void SetAudioSampleRate(std::int32_t value) { FAudioSampleRate = value; }
    bool AudioDisable() const { return FAudioDisable; }
    void SetAudioDisable(bool value) { FAudioDisable = value; }
    TAVAudioSampleFormat AudioSampleFmt() const { return FAudioSampleFmt; }
    // A write of sfAuto is ignored: once a format is stored it cannot return to sfAuto.
    void SetAudioSampleFmt(TAVAudioSampleFormat value);
    bool AudioStreamCopy() const { return FAudioStreamCopy; }
    void SetAudioStreamCopy(bool value) { FAudioStreamCopy = value; }
    const std::string& AudioCodecName() const { return FEncoderAudioCodecName; }
    void SetAudioCodecName(const std::string& value) { FEncoderAudioCodecName = value; }
    // Bits per second.
    std::int32_t Bitrate() const { return FBitrate; }
    void SetBitrate(std::int32_t value) { FBitrate = value; }

private:
    std::int32_t FAudioChannels = 0;
    std::int32_t FAudioSampleRate = 0;
    bool FAudioDisable = false;
    TAVAudioSampleFormat FAudioSampleFmt = sfAuto;
    bool FAudioStreamCopy = false;
    std::string FEncoderAudioCodecName;
    std::int32_t FBitrate = 0;
};

} // namespace quorvex
