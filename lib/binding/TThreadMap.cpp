/*
 * Keeps a registry of loggers keyed by thread id, as a sorted vector behind a shared pointer.
 * Writers copy the vector under the lock, change the copy and publish it. Readers take the current
 * pointer under the same lock and then read without locking, so a snapshot never changes while it
 * is in use.
 */
#include "binding/TThreadMap.h"

#include "platform/Exception.h"

#include <algorithm>
#include <fenv.h>

namespace quorvex {

namespace {

TThreadMap& createThreadMap() {
    // Floating-point exceptions stay masked (no traps) for the whole process, as FFmpeg expects.
    fedisableexcept(FE_ALL_EXCEPT);
    // The map is allocated once and never deleted.
    return *new TThreadMap;
}

bool byId(const TThreadMap::TEntry& a, std::uint32_t id) {
    return a.first < id;
}

} // namespace

TThreadMap& ThreadMap = createThreadMap();

void TThreadMap::Add(std::uint32_t threadId, std::shared_ptr<IAVLogger> logger) {
    std::lock_guard lock(FLock);
    auto next =
        FEntries ? std::make_shared<std::vector<TEntry>>(*FEntries) : std::make_shared<std::vector<TEntry>>();
    // Inserting in id order keeps the vector sorted for binary search. A duplicate throws before
    // anything is published, leaving the map unchanged.
    auto it = std::lower_bound(next->begin(), next->end(), threadId, byId);
    if (it != next->end() && it->first == threadId) {
        throw Exception("Duplicates not allowed");
    }
    next->insert(it, TEntry{threadId, std::move(logger)});
    FEntries = std::move(next);
}

void TThreadMap::Remove(std::uint32_t threadId) {
    std::lock_guard lock(FLock);
    if (!FEntries) {
        return;
    }
    auto it = std::lower_bound(FEntries->begin(), FEntries->end(), threadId, byId);
    // An unknown id returns without copying the vector.
    if (it == FEntries->end() || it->first != threadId) {
        return;
    }
    auto next = std::make_shared<std::vector<TEntry>>(*FEntries);
    next->erase(next->begin() + (it - FEntries->begin()));
    FEntries = std::move(next);
}

bool TThreadMap::ContainsKey(std::uint32_t threadId) const {
    TSnapshot entries = Entries();
    return entries && std::binary_search(entries->begin(), entries->end(), TEntry{threadId, nullptr},
                                         [](const TEntry& a, const TEntry& b) { return a.first < b.first; });
}

std::size_t TThreadMap::Count() const {
    TSnapshot entries = Entries();
    return entries ? entries->size() : 0;
}

TThreadMap::TSnapshot TThreadMap::Entries() const {
    std::lock_guard lock(FLock);
    return FEntries;
}

} // namespace quorvex
