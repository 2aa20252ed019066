/*
 * Copies the subtitle codec name and disable flag from another TSubtitleOptions; any other source
 * goes to TPersistent::Assign.
 */
#include "convert/TSubtitleOptions.h"

namespace quorvex {

void TSubtitleOptions::Assign(const TPersistent& Source) {
    if (const auto* other = dynamic_cast<const TSubtitleOptions*>(&Source)) {
        SetSubtitleCodecName(other->SubtitleCodecName());
        SetSubtitleDisable(other->SubtitleDisable());
        return;
    }
    TPersistent::Assign(Source);
}

} // namespace quorvex
