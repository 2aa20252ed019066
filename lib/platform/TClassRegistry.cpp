/*
 * Keeps a mutex-guarded list of class names paired with component factories and answers
 * registration, lookup, creation and enumeration from it. Every public function takes the same
 * lock and matches names with SameText in a linear scan. Entries stay in insertion order, and
 * registering a name again overwrites its factory in place, so the entry keeps its first position
 * and spelling.
 */
#include "platform/TClassRegistry.h"

#include "platform/Exception.h"
#include "platform/SysUtils.h"

#include <mutex>
#include <utility>

namespace quorvex {

namespace {

struct Registry {
    std::mutex lock;
    std::vector<std::pair<std::string, TComponentFactory>> classes;
};

// The function-local static is built on first call, so units may register from their own static
// initializers whatever their initialization order.
Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

void TClassRegistry::RegisterClass(const std::string& className, TComponentFactory factory) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (auto& entry : r.classes) {
        if (SameText(entry.first, className)) {
            entry.second = std::move(factory);
            return;
        }
    }
    r.classes.emplace_back(className, std::move(factory));
}

void TClassRegistry::UnRegisterClass(const std::string& className) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // Removing a name that is not registered does nothing.
    std::erase_if(r.classes, [&](const auto& entry) { return SameText(entry.first, className); });
}

bool TClassRegistry::IsRegistered(const std::string& className) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (const auto& entry : r.classes) {
        if (SameText(entry.first, className)) {
            return true;
        }
    }
    return false;
}

TComponent* TClassRegistry::CreateComponent(const std::string& className, TComponent* owner) {
    // The factory is copied out under the lock and called after the lock is released, so a factory
    // that itself uses the registry does not deadlock on the non-recursive mutex.
    TComponentFactory factory;
    {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        for (const auto& entry : r.classes) {
            if (SameText(entry.first, className)) {
                factory = entry.second;
                break;
            }
        }
    }
    if (!factory) {
        throw Exception("Class " + className + " not found");
    }
    return factory(owner);
}

std::vector<std::string> TClassRegistry::ClassNames() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    std::vector<std::string> names;
    for (const auto& entry : r.classes) {
        names.push_back(entry.first);
    }
    return names;
}

} // namespace quorvex
