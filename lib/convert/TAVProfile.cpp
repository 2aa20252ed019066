/*
 * Shared base of every profile. INI storage goes through the non-virtual SaveToFile and
 * LoadFromFile into the overridable DoSaveProfile and DoLoadProfile. List membership is kept in
 * step with TAVProfileList, which sets and clears the list pointer; this class never assigns it
 * directly.
 */
#include "convert/TAVProfile.h"

#include "convert/TAVProfileList.h"
#include "platform/TIniFile.h"

namespace quorvex {

TAVProfile::TAVProfile(TComponent* Owner) : TComponent(Owner) {}

TAVProfile::~TAVProfile() {
    // Removal here keeps the list from holding a pointer to a destroyed profile.
    if (FProfileList) {
        FProfileList->RemoveProfile(this);
    }
}

std::string TAVProfile::GetExtension() const {
    return FExtension;
}

void TAVProfile::SetExtension(const std::string& Value) {
    FExtension = Value;
}

void TAVProfile::SaveToFile(TIniFile& Ini, int Index) {
    DoSaveProfile(Ini, Index);
}

void TAVProfile::LoadFromFile(TIniFile& Ini, int Index) {
    DoLoadProfile(Ini, Index);
}

std::string TAVProfile::Key(const char* name, int Index) {
    // Example: Key("Description", 2) gives "Description2".
    return std::string(name) + std::to_string(Index);
}

void TAVProfile::DoSaveProfile(TIniFile& Ini, int Index) {
    Ini.WriteString(ProfileSection, Key("Description", Index), Description());
    Ini.WriteString(ProfileSection, Key("Extension", Index), Extension());
    Ini.WriteString(ProfileSection, Key("Category", Index), Category());
}

void TAVProfile::DoLoadProfile(TIniFile& Ini, int Index) {
    // Current values serve as defaults, so missing keys keep them.
    SetDescription(Ini.ReadString(ProfileSection, Key("Description", Index), Description()));
    SetExtension(Ini.ReadString(ProfileSection, Key("Extension", Index), Extension()));
    SetCategory(Ini.ReadString(ProfileSection, Key("Category", Index), Category()));
}

void TAVProfile::SetProfileList(TAVProfileList* Value) {
    if (Value == FProfileList) {
        return;
    }
    // AddProfile would also leave the old list itself; removing here as well covers a null Value.
    if (FProfileList) {
        FProfileList->RemoveProfile(this);
    }
    if (Value) {
        Value->AddProfile(this);
    }
}

int TAVProfile::Index() const {
    return FProfileList ? FProfileList->IndexOf(this) : -1;
}

void TAVProfile::SetIndex(int Value) {
    if (!FProfileList) {
        return;
    }
    FProfileList->Move(this, Value);
}

TComponent* TAVProfile::GetParentComponent() const {
    return FProfileList;
}

void TAVProfile::SetParentComponent(TComponent* Value) {
    if (FProfileList) {
        FProfileList->RemoveProfile(this);
    }
    // While the component is loading, the profile leaves its list but does not join the new one; a
    // Value that is not a list only detaches it.
    if (auto* list = dynamic_cast<TAVProfileList*>(Value); list && !ComponentState().Contains(csLoading)) {
        list->AddProfile(this);
    }
}

} // namespace quorvex
