// An ordered list of profiles with category names for them.
#pragma once

#include "platform/TComponent.h"
#include "platform/TStringList.h"

#include <functional>
#include <vector>

namespace quorvex {

class TAVProfile;

// Frees the profiles it still holds when it is destroyed (last first); a member destroyed elsewhere leaves
// the list by itself. Main thread only.
class TAVProfileList : public TComponent {
public:
    explicit TAVProfileList(TComponent* Owner);
    ~TAVProfileList() override;

    // Appends Profile (leaving its previous list first) and watches for its destruction.
    void AddProfile(TAVProfile* Profile);
    // Takes Profile out if it is a member; nothing otherwise.
    void RemoveProfile(TAVProfile* Profile);
    // Destroys every custom audio or video profile (last to first); other profiles stay.
    void Clear();

    int ProfileCount() const { return static_cast<int>(FProfiles.size()); }
    // Throws Exception "List index out of bounds (<index>)" for a bad position.
    TAVProfile* GetProfile(int Index) const;
    // Assigns Value to the profile at Index; profiles define no assignment, so this always throws.
    void SetProfile(int Index, const TAVProfile& Value);
    int IndexOf(const TAVProfile* Profile) const;
    // Moves Profile (a member) to NewIndex clamped to 0..ProfileCount()-1.
    void Move(TAVProfile* Profile, int NewIndex);

    TStringList& Categories() { return FCategories; }
    const TStringList& Categories() const { return FCategories; }
    void SetCategories(const TStringList& Value) { FCategories.Assign(Value); }

    // Form storing: calls Proc for each member owned by Root, in list order.
    void GetChildren(const std::function<void(TComponent*)>& Proc, const TComponent* Root) const;
    // A child position assigned by the designer or the form reader becomes the profile's Index.
    void SetChildOrder(TComponent* Child, int Order);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    std::vector<TAVProfile*> FProfiles; // members, not owned as components; freed by the destructor
    TStringList FCategories;
};

} // namespace quorvex
