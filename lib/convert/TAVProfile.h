// Base of the conversion profiles: a named set of settings that writes itself into a converter's option
// model with ApplyProfile.
#pragma once

#include "platform/TComponent.h"

#include <string>

namespace quorvex {

class TAVConverter;
class TAVProfileList;
class TIniFile;

// A profile is in no list or in exactly one; the list it is in destroys it when the list is destroyed.
// Destroying a profile takes it out of its list. Main thread only.
class TAVProfile : public TComponent {
public:
    explicit TAVProfile(TComponent* Owner);
    ~TAVProfile() override;

    virtual std::string GetExtension() const;
    virtual void SetExtension(const std::string& Value);
    // Writes the profile's settings into Converter's ConvertOptions; true when applied.
    virtual bool ApplyProfile(TAVConverter& Converter) = 0;

    // Section "Profile", keys suffixed with Index.
    void SaveToFile(TIniFile& Ini, int Index);
    void LoadFromFile(TIniFile& Ini, int Index);

    const std::string& Description() const { return FDescription; }
    void SetDescription(const std::string& Value) { FDescription = Value; }
    std::string Extension() const { return GetExtension(); }
    const std::string& Category() const { return FCategory; }
    void SetCategory(const std::string& Value) { FCategory = Value; }
    TAVProfileList* ProfileList() const { return FProfileList; }
    // Leaves the old list (if any), then joins Value (if any).
    void SetProfileList(TAVProfileList* Value);
    // Position in the list, -1 without one.
    int Index() const;
    // Only in a list: clamps to 0..count-1 and moves the profile there.
    void SetIndex(int Value);

    // Form-designer participation: a profile in a list has the list as its parent.
    bool HasParent() const { return FProfileList != nullptr; }
    TComponent* GetParentComponent() const;
    // Leaves the current list; joins Value when it is a TAVProfileList and this profile is not loading.
    void SetParentComponent(TComponent* Value);

protected:
    virtual void DoSaveProfile(TIniFile& Ini, int Index);
    virtual void DoLoadProfile(TIniFile& Ini, int Index);
    static std::string Key(const char* name, int Index);

    std::string FDescription;
    std::string FExtension;
    std::string FCategory;

private:
    friend class TAVProfileList;
    TAVProfileList* FProfileList = nullptr; // not owned
};

// The section that holds every profile value of an INI file.
inline constexpr const char* ProfileSection = "Profile";

} // namespace quorvex
