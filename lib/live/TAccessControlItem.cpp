/*
 * Copies the user name and password between access-control items and leaves any other source to
 * TCollectionItem::Assign.
 */
#include "live/TAccessControlItem.h"

namespace quorvex {

void TAccessControlItem::Assign(const TPersistent& source) {
    if (const auto* other = dynamic_cast<const TAccessControlItem*>(&source)) {
        FUserName = other->FUserName;
        FPassword = other->FPassword;
        return;
    }
    TCollectionItem::Assign(source);
}

} // namespace quorvex
