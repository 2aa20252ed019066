// Filter graph descriptions of a conversion, in FFmpeg's filter-graph syntax, passed through unchanged.
#pragma once

#include "platform/TPersistent.h"
#include "platform/TStringList.h"

#include <string>

namespace quorvex {

// Values only; owns its complex-filter list for its whole life. Main thread only.
class TFilterOptions : public TPersistent {
public:
    void Assign(const TPersistent& Source) override;

    const std::string& VideoFilters() const { return FVideoFilters; }
    void SetVideoFilters(const std::string& value) { FVideoFilters = value; }
    const std::string& AudioFilters() const { return FAudioFilters; }
    void SetAudioFilters(const std::string& value) { FAudioFilters = value; }
    // The complex graph, one or more lines joined as the list's text; edit it through this reference.
    TStringList& ComplexFilters() { return FComplexFilters; }
    const TStringList& ComplexFilters() const { return FComplexFilters; }
    // Copies the lines of value (the list itself stays owned here).
    void SetComplexFilters(const TStringList& value) { FComplexFilters.Assign(value); }
    const std::string& VideoBitstreamFilters() const { return FVideoBitstreamFilters; }
    void SetVideoBitstreamFilters(const std::string& value) { FVideoBitstreamFilters = value; }
    const std::string& AudioBitstreamFilters() const { return FAudioBitstreamFilters; }
    void SetAudioBitstreamFilters(const std::string& value) { FAudioBitstreamFilters = value; }

private:
    std::string FVideoFilters;
    std::string FAudioFilters;
    TStringList FComplexFilters;
    std::string FAudioBitstreamFilters;
    std::string FVideoBitstreamFilters;
};

} // namespace quorvex
