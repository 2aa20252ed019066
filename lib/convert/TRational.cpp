/*
 * Implements copying a rational and the test of whether it is set.
 */
#include "convert/TRational.h"

namespace quorvex {

void TRational::Assign(const TPersistent& Source) {
    if (const auto* other = dynamic_cast<const TRational*>(&Source)) {
        Setnum(other->num());
        Setden(other->den());
        return;
    }
    TPersistent::Assign(Source);
}

bool TRational::IsSet() const {
    // Either factor being 0 gives 0, so 0/1 and 25/0 both read as not set. The unsigned cast makes
    // the product wrap instead of overflowing as a signed value.
    const auto product = static_cast<std::uint32_t>(Fnum) * static_cast<std::uint32_t>(Fden);
    return product != 0;
}

} // namespace quorvex
