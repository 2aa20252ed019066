#pragma once

#include <string>
#include <vector>

#include "platform/TComponentState.h"
#include "platform/TPersistent.h"

namespace quorvex {

enum class TOperation { opInsert, opRemove };

// A named object that can own other components. Ownership contract:
//  - A component constructed with a non-null owner is owned by it; the owner's destructor deletes
//    every component it still owns (last inserted first). Owned components must therefore be
//    allocated with new.
//  - Deleting an owned component earlier is allowed: it removes itself from its owner.
//  - A component constructed with a designing owner is designing too.
// Components are not thread-safe; they belong to the main thread unless a class documents more.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    // Throws Exception for an index outside 0..ComponentCount()-1.
    TComponent* Components(int index) const;
    // The owned component named name (case-insensitive), or nullptr.
    TComponent* FindComponent(const std::string& name) const;

    const std::string& Name() const { return name_; }
    // Name is empty or an identifier (letter or '_' then letters, digits, '_'), unique
    // (case-insensitively) among the components of the same owner; otherwise throws Exception.
    void SetName(const std::string& name);

    TComponentState ComponentState() const { return state_; }
    bool IsDesigning() const { return state_.Contains(csDesigning); }
    // Sets or clears csDesigning on this component and every component it owns.
    void SetDesigning(bool designing);

    // Moves component under this owner (removing it from a previous owner first).
    void InsertComponent(TComponent* component);
    // Releases component from this owner without deleting it; the caller then owns it.
    void RemoveComponent(TComponent* component);

    // Asks component to call Notification(component, opRemove) on this object when it is
    // destroyed, even though this object does not own it. Undone automatically when either side
    // is destroyed, or by RemoveFreeNotification.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

protected:
    // Called on every component of an owner (and on the owner) when a component is inserted into
    // or removed from it, and on free-notification subscribers when a component is destroyed.
    // Overrides must drop references to component on opRemove.
    virtual void Notification(TComponent* component, TOperation operation);

private:
    void NotifyAll(TComponent* component, TOperation operation);
    static void Unlink(std::vector<TComponent*>& list, TComponent* component);

    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
    std::string name_;
    TComponentState state_;
};

} // namespace quorvex
