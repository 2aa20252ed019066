// The profile list on a form: owns a quorvex::TAVProfileList and its profiles. Profiles is the whole list
// as one text (INI lines in the section "Profile": per profile i the keys Class<i> and Name<i>, then the
// profile's own keys with the suffix i), so a form stores and restores every profile with its class and
// name. Profile names are unique within the list.
#pragma once

#include "forms/TComponentIcon.h"

#include <QStringList>

namespace quorvex {
class TAVProfile;
class TAVProfileList;
} // namespace quorvex

class TAVProfileList : public TComponentIcon {
    Q_OBJECT
    Q_PROPERTY(QStringList Categories READ Categories WRITE setCategories NOTIFY ProfilesChanged)
    Q_PROPERTY(QString Profiles READ Profiles WRITE setProfiles NOTIFY ProfilesChanged)
public:
    explicit TAVProfileList(QWidget* parent = nullptr);
    ~TAVProfileList() override;

    quorvex::TAVProfileList* List() const { return FList; }

    QStringList Categories() const;
    void setCategories(const QStringList& value);
    QString Profiles() const;
    // Replaces every profile by those described. Entries of a class that is not registered, or that
    // cannot be read, are left out (with a warning on Qt's log); the others are kept.
    void setProfiles(const QString& value);

    // Creates a profile of a registered class with a new unique name (the class name without its "T",
    // then a number) and appends it; throws quorvex::Exception for an unknown class.
    quorvex::TAVProfile* AddProfile(const QString& className);
    // A name no profile of the list has: base followed by the smallest number from 1.
    QString UniqueName(const QString& base) const;

signals:
    // After Profiles or Categories changed.
    void ProfilesChanged();

private:
    void ClearProfiles();

    quorvex::TAVProfileList* FList; // owned through Host(), like its profiles
};
