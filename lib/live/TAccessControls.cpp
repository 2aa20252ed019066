/*
 * Holds an RTSP server's users. The factory passed to TCollection makes every new item a
 * TAccessControlItem.
 */
#include "live/TAccessControls.h"

namespace quorvex {

TAccessControls::TAccessControls(TPersistent* owner)
    : TCollection(owner, [] { return std::make_unique<TAccessControlItem>(); }) {}

void TAccessControls::AddUser(const std::string& userName, const std::string& password) {
    TAccessControlItem* item = Add();
    item->SetUserName(userName);
    item->SetPassword(password);
}

} // namespace quorvex
