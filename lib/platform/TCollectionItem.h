#pragma once

#include <string>

#include "platform/TPersistent.h"

namespace quorvex {

class TCollection;

// An item of a TCollection. Items are created by their collection (Add) and owned by it.
class TCollectionItem : public TPersistent {
public:
    TCollectionItem() = default;
    TCollectionItem(const TCollectionItem&) = delete;
    TCollectionItem& operator=(const TCollectionItem&) = delete;

    TCollection* Collection() const { return FCollection; }
    // Position in the collection, or -1 when the item belongs to none.
    int Index() const;
    // The name the designer shows for the item; the class name's default is empty.
    virtual std::string DisplayName() const { return std::string(); }

private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
};

} // namespace quorvex
