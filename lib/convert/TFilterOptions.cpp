/*
 * Copies filter options from another TFilterOptions through its writers, so the complex graph's
 * lines land in the list this object owns. Any other source goes to the base class.
 */
#include "convert/TFilterOptions.h"

namespace quorvex {

void TFilterOptions::Assign(const TPersistent& Source) {
    if (const auto* other = dynamic_cast<const TFilterOptions*>(&Source)) {
        SetVideoFilters(other->VideoFilters());
        SetAudioFilters(other->AudioFilters());
        SetComplexFilters(other->ComplexFilters());
        SetVideoBitstreamFilters(other->VideoBitstreamFilters());
        SetAudioBitstreamFilters(other->AudioBitstreamFilters());
        return;
    }
    TPersistent::Assign(Source);
}

} // namespace quorvex
