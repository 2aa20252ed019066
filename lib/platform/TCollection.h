#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/TCollectionItem.h"
#include "platform/TPersistent.h"

namespace quorvex {

// An ordered, owning list of items of one class, made by the factory given at construction.
// Not thread-safe: it belongs to the thread of its owner.
class TCollection : public TPersistent {
public:
    using TItemFactory = std::function<std::unique_ptr<TCollectionItem>()>;

    // owner is the persistent object reported by Owner() (not owned); factory makes new items.
    TCollection(TPersistent* owner, TItemFactory factory);
    ~TCollection() override;
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    TPersistent* Owner() const { return FOwner; }
    int Count() const { return static_cast<int>(FItems.size()); }
    // A new item appended at the end, owned by the collection.
    TCollectionItem* Add();
    // Throws Exception "List index out of bounds (%d)" for an index outside 0..Count()-1.
    TCollectionItem* Items(int index) const;
    void Delete(int index);
    void Clear();
    // Replaces the items with copies of source's items (each copied with the item's Assign).
    void Assign(const TPersistent& source) override;

private:
    TPersistent* FOwner;
    TItemFactory FFactory;
    std::vector<std::unique_ptr<TCollectionItem>> FItems;
};

} // namespace quorvex
