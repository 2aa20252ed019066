/*
 * Keeps profiles in an ordered vector and ties each member's list pointer to it. AddProfile and
 * RemoveProfile update both sides and register or drop a free notification, so Notification can
 * forget a member destroyed elsewhere. The destructor and Clear delete members and rely on each
 * profile's destructor to take itself out of the vector.
 */
#include "convert/TAVProfileList.h"

#include "convert/TAVCustomAudioProfile.h"
#include "convert/TAVProfile.h"
#include "platform/Exception.h"

#include <algorithm>

namespace quorvex {

TAVProfileList::TAVProfileList(TComponent* Owner) : TComponent(Owner) {}

TAVProfileList::~TAVProfileList() {
    FCategories.Clear();
    while (!FProfiles.empty()) {
        TAVProfile* last = FProfiles.back();
        delete last; // leaves the list in its destructor
        // If the deleted profile did not remove itself, it is popped here so the loop still ends.
        if (!FProfiles.empty() && FProfiles.back() == last) {
            FProfiles.pop_back();
        }
    }
}

void TAVProfileList::AddProfile(TAVProfile* Profile) {
    if (!Profile) {
        return;
    }
    // A member of another list leaves that list first, so a profile is in at most one list.
    if (Profile->FProfileList && Profile->FProfileList != this) {
        Profile->FProfileList->RemoveProfile(Profile);
    }
    // A repeated add keeps a single entry.
    if (IndexOf(Profile) < 0) {
        FProfiles.push_back(Profile);
    }
    Profile->FProfileList = this;
    Profile->FreeNotification(this);
}

void TAVProfileList::RemoveProfile(TAVProfile* Profile) {
    auto it = std::find(FProfiles.begin(), FProfiles.end(), Profile);
    if (it == FProfiles.end()) {
        return;
    }
    FProfiles.erase(it);
    Profile->RemoveFreeNotification(this);
    Profile->FProfileList = nullptr;
}

void TAVProfileList::Clear() {
    for (int i = ProfileCount() - 1; i >= 0; --i) {
        TAVProfile* profile = FProfiles[static_cast<std::size_t>(i)];
        // Only custom audio profiles and their video subclass are deleted; other profile kinds
        // stay listed.
        if (dynamic_cast<TAVCustomAudioProfile*>(profile)) {
            RemoveProfile(profile);
            delete profile;
        }
    }
}

TAVProfile* TAVProfileList::GetProfile(int Index) const {
    if (Index < 0 || Index >= ProfileCount()) {
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
    }
    return FProfiles[static_cast<std::size_t>(Index)];
}

void TAVProfileList::SetProfile(int Index, const TAVProfile& Value) {
    GetProfile(Index)->Assign(Value);
}

int TAVProfileList::IndexOf(const TAVProfile* Profile) const {
    auto it = std::find(FProfiles.begin(), FProfiles.end(), Profile);
    return it == FProfiles.end() ? -1 : static_cast<int>(it - FProfiles.begin());
}

void TAVProfileList::Move(TAVProfile* Profile, int NewIndex) {
    const int current = IndexOf(Profile);
    if (current < 0) {
        return;
    }
    // Example: with three members, NewIndex 10 becomes 2; after the erase, inserting at 2 puts the
    // profile last.
    NewIndex = std::clamp(NewIndex, 0, ProfileCount() - 1);
    if (NewIndex == current) {
        return;
    }
    FProfiles.erase(FProfiles.begin() + current);
    FProfiles.insert(FProfiles.begin() + NewIndex, Profile);
}

void TAVProfileList::GetChildren(const std::function<void(TComponent*)>& Proc, const TComponent* Root) const {
    // Iterates a copy, so Proc may change the list without disturbing the loop.
    const std::vector<TAVProfile*> members = FProfiles;
    for (TAVProfile* profile : members) {
        if (profile->Owner() == Root) {
            Proc(profile);
        }
    }
}

void TAVProfileList::SetChildOrder(TComponent* Child, int Order) {
    if (auto* profile = dynamic_cast<TAVProfile*>(Child); profile && IndexOf(profile) >= 0) {
        profile->SetIndex(Order);
    }
}

void TAVProfileList::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove) {
        auto it = std::find(FProfiles.begin(), FProfiles.end(), AComponent);
        if (it != FProfiles.end()) {
            (*it)->FProfileList = nullptr;
            FProfiles.erase(it);
        }
    }
}

} // namespace quorvex
