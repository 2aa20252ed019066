/*
 * Image-sequence profile; applying it only sets the converter to one thread and ignores the stored
 * image type.
 */
#include "convert/TAVImageProfile.h"

#include "convert/TAVConverter.h"

namespace quorvex {

TAVImageProfile::TAVImageProfile(TComponent* Owner) : TAVProfile(Owner) {
    FDescription = "Image Sequence Profile";
}

bool TAVImageProfile::ApplyProfile(TAVConverter& Converter) {
    Converter.ConvertOptions().SetThreadCount(1);
    return true;
}

} // namespace quorvex
