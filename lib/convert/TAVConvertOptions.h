// The typed option model of a conversion: what the command builder of TAVConverter turns into an engine
// command line. It holds values only; it never talks to FFmpeg and knows nothing of file names.
#pragma once

#include "convert/TAudioOptions.h"
#include "convert/TFilterOptions.h"
#include "convert/TSubtitleOptions.h"
#include "convert/TVideoOptions.h"
#include "platform/TPersistent.h"
#include "platform/TStringList.h"

#include <cstdint>
#include <string>

namespace quorvex {

// Owns its four groups and its lists for its whole life; writers of object-typed properties copy values
// into the owned objects. Main thread only; a running conversion read the model once, when it started.
class TAVConvertOptions : public TPersistent {
public:
    // The largest RecordingTime accepted, and its initial value (µs).
    static constexpr std::int64_t MaxRecordingTime = 214748364;

    // Deep copy of every group and list; RecordingTime goes through its writer.
    void Assign(const TPersistent& Source) override;

    // µs; 0 = start at the beginning.
    std::int64_t StartTime() const { return FStartTime; }
    void SetStartTime(std::int64_t value) { FStartTime = value; }
    std::int32_t ThreadCount() const { return FThreadCount; }
    void SetThreadCount(std::int32_t value) { FThreadCount = value; }
    // µs; 0 = no limit. A value above MaxRecordingTime is ignored (the previous value stays).
    std::int64_t RecordingTime() const { return FRecordingTime; }
    void SetRecordingTime(std::int64_t value);

    // False (initial): StartTime goes to the engine as whole seconds ("hh:nn:ss", within one day) and
    // RecordingTime as whole seconds truncated, the form older callers rely on. True: both go as exact
    // decimal seconds (microsecond precision), so fractions such as 1.5 s or 0.5 s are honoured.
    bool ExactTimes() const { return FExactTimes; }
    void SetExactTimes(bool value) { FExactTimes = value; }

    TAudioOptions& AudioOptions() { return FAudioOptions; }
    const TAudioOptions& AudioOptions() const { return FAudioOptions; }
    void SetAudioOptions(const TAudioOptions& value) { FAudioOptions.Assign(value); }
    TSubtitleOptions& SubtitleOptions() { return FSubtitleOptions; }
    const TSubtitleOptions& SubtitleOptions() const { return FSubtitleOptions; }
    void SetSubtitleOptions(const TSubtitleOptions& value) { FSubtitleOptions.Assign(value); }
    TVideoOptions& VideoOptions() { return FVideoOptions; }
    const TVideoOptions& VideoOptions() const { return FVideoOptions; }
    void SetVideoOptions(const TVideoOptions& value) { FVideoOptions.Assign(value); }
    TFilterOptions& FilterOptions() { return FFilterOptions; }
    const TFilterOptions& FilterOptions() const { return FFilterOptions; }
    void SetFilterOptions(const TFilterOptions& value) { FFilterOptions.Assign(value); }

    // name=value lines written after the codec settings of every output.
    TStringList& OutputOptions() { return FOutputOptions; }
    const TStringList& OutputOptions() const { return FOutputOptions; }
    void SetOutputOptions(const TStringList& value) { FOutputOptions.Assign(value); }
    const std::string& OutputFormat() const { return FOutputFormat; }
    void SetOutputFormat(const std::string& value) { FOutputFormat = value; }
    // One format name per input file, in input order; empty = detect.
    TStringList& InputFormats() { return FInputFormats; }
    const TStringList& InputFormats() const { return FInputFormats; }
    void SetInputFormats(const TStringList& value) { FInputFormats.Assign(value); }
    // Stream selectors in engine syntax, one per line.
    TStringList& StreamMaps() { return FStreamMaps; }
    const TStringList& StreamMaps() const { return FStreamMaps; }
    void SetStreamMaps(const TStringList& value) { FStreamMaps.Assign(value); }
    // name=value lines repeated in front of every input file.
    TStringList& InputOptions() { return FInputOptions; }
    const TStringList& InputOptions() const { return FInputOptions; }
    void SetInputOptions(const TStringList& value) { FInputOptions.Assign(value); }
    // key=value metadata lines written into the output.
    TStringList& MetaData() { return FMetaData; }
    const TStringList& MetaData() const { return FMetaData; }
    void SetMetaData(const TStringList& value) { FMetaData.Assign(value); }

    // Appends "Key=Value" when Options has no line named Key (case-insensitive); otherwise replaces that
    // line with "Key=Value" in place, or deletes it when Value is empty.
    void SetOption(const std::string& Key, const std::string& Value, TStringList& Options);
    // SetOption on OutputOptions: encoder and muxer options such as "maxrate" or "preset".
    void SetAdvancedOption(const std::string& Key, const std::string& Value);
    // SetOption on InputOptions.
    void SetInputOption(const std::string& Key, const std::string& Value);

private:
    std::int64_t FStartTime = 0;
    std::int32_t FThreadCount = 1;
    std::int64_t FRecordingTime = MaxRecordingTime;
    bool FExactTimes = false;
    TAudioOptions FAudioOptions;
    TSubtitleOptions FSubtitleOptions;
    TVideoOptions FVideoOptions;
    TStringList FOutputOptions;
    std::string FOutputFormat;
    TStringList FInputFormats;
    TFilterOptions FFilterOptions;
    TStringList FStreamMaps;
    TStringList FInputOptions;
    TStringList FMetaData;
};

} // namespace quorvex
