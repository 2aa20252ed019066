#pragma once

#include "live/TAccessControlItem.h"
#include "platform/TCollection.h"

namespace quorvex {

// The users of an RTSP server; authentication is on when it has items.
class TAccessControls : public TCollection {
public:
    // owner: the persistent object reported as the collection's owner (the server's owner).
    explicit TAccessControls(TPersistent* owner);

    TAccessControlItem* Add() { return static_cast<TAccessControlItem*>(TCollection::Add()); }
    // Throw Exception for an index outside 0..Count()-1.
    TAccessControlItem* GetItem(int Index) const { return static_cast<TAccessControlItem*>(Items(Index)); }
    void SetItem(int Index, const TAccessControlItem& Value) { GetItem(Index)->Assign(Value); }
    // Adds a user.
    void AddUser(const std::string& userName, const std::string& password);
};

} // namespace quorvex
