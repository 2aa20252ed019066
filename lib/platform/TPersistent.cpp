/*
 * Default copy protocol: Assign hands the work to the source's AssignTo, whose fallback throws.
 */
#include "platform/TPersistent.h"

#include "platform/Exception.h"

namespace quorvex {

void TPersistent::Assign(const TPersistent& source) {
    source.AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent& dest) const {
    throw Exception("Cannot assign a " + ClassName() + " to a " + dest.ClassName());
}

} // namespace quorvex
