/*
 * Implements the few non-inline members of the option model: the bounded RecordingTime writer, the
 * name=value list editing and the deep copy used by Assign.
 */
#include "convert/TAVConvertOptions.h"

namespace quorvex {

void TAVConvertOptions::SetRecordingTime(std::int64_t value) {
    // Only an upper bound is checked: 214748365 leaves the old value, and negative values are
    // stored.
    if (value <= MaxRecordingTime) {
        FRecordingTime = value;
    }
}

void TAVConvertOptions::SetOption(const std::string& Key, const std::string& Value, TStringList& Options) {
    const int index = Options.IndexOfName(Key);
    // An absent key is appended even when Value is empty, giving a line "Key=".
    if (index < 0) {
        Options.Add(Key + "=" + Value);
    } else if (Value.empty()) {
        Options.Delete(index);
    } else {
        Options.Set(index, Key + "=" + Value);
    }
}

void TAVConvertOptions::SetAdvancedOption(const std::string& Key, const std::string& Value) {
    SetOption(Key, Value, FOutputOptions);
}

void TAVConvertOptions::SetInputOption(const std::string& Key, const std::string& Value) {
    SetOption(Key, Value, FInputOptions);
}

void TAVConvertOptions::Assign(const TPersistent& Source) {
    // Copies through the setters, so the groups and lists are deep-copied and RecordingTime keeps
    // its bound.
    if (const auto* other = dynamic_cast<const TAVConvertOptions*>(&Source)) {
        SetAudioOptions(other->AudioOptions());
        SetSubtitleOptions(other->SubtitleOptions());
        SetVideoOptions(other->VideoOptions());
        SetFilterOptions(other->FilterOptions());
        SetOutputOptions(other->OutputOptions());
        SetInputOptions(other->InputOptions());
        SetInputFormats(other->InputFormats());
        SetOutputFormat(other->OutputFormat());
        SetStartTime(other->StartTime());
        SetRecordingTime(other->RecordingTime());
        SetExactTimes(other->ExactTimes());
        SetThreadCount(other->ThreadCount());
        SetStreamMaps(other->StreamMaps());
        SetMetaData(other->MetaData());
        return;
    }
    // Any other source type is left to the base class.
    TPersistent::Assign(Source);
}

} // namespace quorvex
