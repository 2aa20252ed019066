/*
 * Implements an owning list of items. Add asks the factory for a new item, gives it a back-pointer
 * to this collection and appends it. Delete, Clear and destruction free items through their
 * unique_ptr.
 */
#include "platform/TCollection.h"

#include <algorithm>

#include "platform/Exception.h"

namespace quorvex {

int TCollectionItem::Index() const {
    if (!FCollection) {
        return -1;
    }
    // Found by a linear scan, so each call costs time proportional to Count().
    for (int i = 0; i < FCollection->Count(); ++i) {
        if (FCollection->Items(i) == this) {
            return i;
        }
    }
    return -1;
}

TCollection::TCollection(TPersistent* owner, TItemFactory factory)
    : FOwner(owner), FFactory(std::move(factory)) {}

TCollection::~TCollection() = default;

TCollectionItem* TCollection::Add() {
    std::unique_ptr<TCollectionItem> item = FFactory();
    item->FCollection = this;
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

TCollectionItem* TCollection::Items(int index) const {
    if (index < 0 || index >= Count()) {
        throw Exception::Fmt("List index out of bounds (%d)", index);
    }
    return FItems[static_cast<std::size_t>(index)].get();
}

void TCollection::Delete(int index) {
    // Called only for its range check, which throws before erase could receive an invalid
    // iterator.
    Items(index);
    FItems.erase(FItems.begin() + index);
}

void TCollection::Clear() {
    FItems.clear();
}

void TCollection::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TCollection*>(&source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    // Without this check, Clear would destroy the very items about to be copied.
    if (other == this) {
        return;
    }
    Clear();
    for (int i = 0; i < other->Count(); ++i) {
        Add()->Assign(*other->Items(i));
    }
}

} // namespace quorvex
