#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace quorvex {

// A thread-safe set of the addresses of objects that are alive. Objects that can be named by a number
// (for example in a URL) add themselves on construction and remove themselves on destruction, so a
// number can be checked before it is turned back into a pointer. Membership says nothing about how
// long the object stays alive after the check: its owner still has to keep it alive while it is used.
class TLiveObjects {
public:
    void Add(const void* object);
    void Remove(const void* object);
    bool Contains(std::uintptr_t address) const;

private:
    // Guarded by mutex_.
    mutable std::mutex mutex_;
    std::unordered_set<std::uintptr_t> objects_;
};

} // namespace quorvex
