/*
 * Each method locks the shared set, so threads may call them concurrently. Addresses are kept as
 * integers, so Contains checks a number without forming a pointer.
 */
#include "platform/TLiveObjects.h"

namespace quorvex {

void TLiveObjects::Add(const void* object) {
    std::lock_guard lock(mutex_);
    objects_.insert(reinterpret_cast<std::uintptr_t>(object));
}

void TLiveObjects::Remove(const void* object) {
    std::lock_guard lock(mutex_);
    objects_.erase(reinterpret_cast<std::uintptr_t>(object));
}

bool TLiveObjects::Contains(std::uintptr_t address) const {
    std::lock_guard lock(mutex_);
    return objects_.count(address) != 0;
}

} // namespace quorvex
