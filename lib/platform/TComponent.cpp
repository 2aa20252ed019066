/*
 * Implements the ownership tree and free-notification links of components. Each component keeps a
 * raw-pointer list of owned children, a back-pointer to its owner and a symmetric list of
 * free-notification partners. InsertComponent and RemoveComponent keep the child list and owner_
 * in step and report each change to the owner and its other children through NotifyAll. The
 * destructor first breaks partner links, then deletes children, then detaches from its own owner.
 */
#include "platform/TComponent.h"

#include <algorithm>

#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace quorvex {

namespace {

// ASCII-only check: "_1" and "a9" pass, while "9a", "a-b" and the empty string fail.
bool IsIdentifier(const std::string& s) {
    if (s.empty())
        return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha(s[0]))
        return false;
    return std::all_of(s.begin(), s.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

} // namespace

TComponent::TComponent(TComponent* owner) {
    if (owner)
        owner->InsertComponent(this);
}

TComponent::~TComponent() {
    state_.Include(csDestroying);
    // Tell every subscriber, then forget the links in both directions.
    while (!freeNotifies_.empty()) {
        // Both link directions are dropped before notifying, so the partner's Notification finds
        // nothing left to remove and cannot change freeNotifies_ during this loop.
        TComponent* other = freeNotifies_.back();
        freeNotifies_.pop_back();
        Unlink(other->freeNotifies_, this);
        other->Notification(this, TOperation::opRemove);
    }
    while (!components_.empty()) {
        TComponent* child = components_.back();
        // Detaching first clears the child's owner_, so the child's own destructor does not call
        // back into this half-destroyed owner.
        RemoveComponent(child);
        delete child;
    }
    if (owner_)
        owner_->RemoveComponent(this);
}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount()) {
        throw Exception::Fmt("Component index out of bounds (%d)", index);
    }
    return components_[static_cast<std::size_t>(index)];
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    if (name.empty())
        return nullptr;
    for (TComponent* c : components_) {
        if (SameText(c->name_, name))
            return c;
    }
    return nullptr;
}

void TComponent::SetName(const std::string& name) {
    if (name == name_)
        return;
    if (!name.empty() && !IsIdentifier(name)) {
        throw Exception("\"" + name + "\" is not a valid component name");
    }
    if (owner_ && !name.empty()) {
        const TComponent* existing = owner_->FindComponent(name);
        // A match on this object itself is allowed, so changing only the case of a name, such as
        // "button1" to "Button1", succeeds.
        if (existing && existing != this) {
            throw Exception("A component named " + name + " already exists");
        }
    }
    name_ = name;
}

void TComponent::SetDesigning(bool designing) {
    if (designing)
        state_.Include(csDesigning);
    else
        state_.Exclude(csDesigning);
    for (TComponent* c : components_)
        c->SetDesigning(designing);
}

void TComponent::InsertComponent(TComponent* component) {
    if (!component || component->owner_ == this)
        return;
    if (component == this)
        throw Exception("A component cannot own itself");
    // The name clash is checked before the component leaves its old owner, so a throw leaves it
    // where it was.
    if (!component->name_.empty() && FindComponent(component->name_)) {
        throw Exception("A component named " + component->name_ + " already exists");
    }
    if (component->owner_)
        component->owner_->RemoveComponent(component);
    components_.push_back(component);
    component->owner_ = this;
    // Only ever sets designing; a non-designing owner leaves a designing child's state as it is.
    if (IsDesigning())
        component->SetDesigning(true);
    NotifyAll(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
    if (!component || component->owner_ != this)
        return;
    // Notification runs while the component is still listed among the children, and only then is
    // it unlinked.
    NotifyAll(component, TOperation::opRemove);
    Unlink(components_, component);
    component->owner_ = nullptr;
}

void TComponent::FreeNotification(TComponent* component) {
    if (!component || component == this)
        return;
    // Duplicates are checked on this side only; the link is added to both lists together.
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
        freeNotifies_.push_back(component);
        component->freeNotifies_.push_back(this);
    }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    if (!component)
        return;
    Unlink(freeNotifies_, component);
    Unlink(component->freeNotifies_, this);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
    if (operation == TOperation::opRemove)
        RemoveFreeNotification(component);
}

void TComponent::NotifyAll(TComponent* component, TOperation operation) {
    Notification(component, operation);
    // A handler may change the list; walk a copy and skip members that left meanwhile.
    const std::vector<TComponent*> snapshot = components_;
    for (TComponent* c : snapshot) {
        if (c != component && std::find(components_.begin(), components_.end(), c) != components_.end()) {
            c->Notification(component, operation);
        }
    }
}

void TComponent::Unlink(std::vector<TComponent*>& list, TComponent* component) {
    // Erase-remove drops every copy of component; a pointer that is not in the list changes
    // nothing.
    list.erase(std::remove(list.begin(), list.end(), component), list.end());
}

} // namespace quorvex
