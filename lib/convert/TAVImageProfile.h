// Image sequence output: the engine runs single-threaded; the image type is stored only.
#pragma once

#include "convert/AVProfileTypes.h"
#include "convert/TAVProfile.h"

namespace quorvex {

class TAVImageProfile : public TAVProfile {
public:
    explicit TAVImageProfile(TComponent* Owner);
    bool ApplyProfile(TAVConverter& Converter) override;

    TAVImageType ImageType() const { return FImageType; }
    void SetImageType(TAVImageType Value) { FImageType = Value; }

private:
    TAVImageType FImageType = bitmap;
};

} // namespace quorvex
