/*
 * Implements the frame-size writers and Assign for video settings. Assign copies every value
 * through its writer, so both frame rates are copied into the rationals this object owns; the
 * objects themselves are not replaced.
 */
#include "convert/TVideoOptions.h"

namespace quorvex {

void TVideoOptions::SetFrameWidth(std::int32_t value) {
    if (value != FFrameWidth) {
        FFrameWidth = value;
    }
}

void TVideoOptions::SetFrameHeight(std::int32_t value) {
    if (value != FFrameHeight) {
        FFrameHeight = value;
    }
}

void TVideoOptions::Assign(const TPersistent& Source) {
    if (const auto* other = dynamic_cast<const TVideoOptions*>(&Source)) {
        SetFrameWidth(other->FrameWidth());
        SetFrameHeight(other->FrameHeight());
        SetVideoCodecName(other->VideoCodecName());
        SetVideoDisable(other->VideoDisable());
        SetVideoStreamCopy(other->VideoStreamCopy());
        SetFrameAspectRatio(other->FrameAspectRatio());
        SetBitrate(other->Bitrate());
        SetFrameRate(other->FrameRate());
        SetInputFrameRate(other->InputFrameRate());
        SetPixFormat(other->PixFormat());
        return;
    }
    // A source of any other type is handed to the base class.
    TPersistent::Assign(Source);
}

} // namespace quorvex
