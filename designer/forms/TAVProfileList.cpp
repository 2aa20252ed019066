/*
 * Converts a quorvex::TAVProfileList to and from one INI text, so a form can store all its
 * profiles as a single string property. Profiles() writes every profile into a temporary INI file
 * and returns that file's text. setProfiles() writes the text back to a temporary file, clears the
 * list and rebuilds each profile through the class registry by its stored class name. The list and
 * its profiles are all created with Host() as owner; a profile that fails to load is deleted by
 * its unique_ptr before it reaches the list.
 */
#include "forms/TAVProfileList.h"

#include "convert/TAVProfile.h"
#include "convert/TAVProfileList.h"
#include "forms/FormText.h"
#include "platform/Exception.h"
#include "platform/TClassRegistry.h"
#include "platform/TIniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtDebug>

#include <exception>
#include <memory>

namespace {

const char* const Section = "Profile";

// Builds the numbered keys; for example, Key("Class", 2) gives "Class2".
std::string Key(const char* name, int index) {
    return name + std::to_string(index);
}

} // namespace

TAVProfileList::TAVProfileList(QWidget* parent)
    : TComponentIcon(QStringLiteral("PR"), QStringLiteral("TAVProfileList"), parent),
      FList(new quorvex::TAVProfileList(Host())) {}

TAVProfileList::~TAVProfileList() = default;

QStringList TAVProfileList::Categories() const {
    return FormText::ToQt(FList->Categories());
}

void TAVProfileList::setCategories(const QStringList& value) {
    // Comparing first means ProfilesChanged is not emitted when the value is unchanged.
    if (value == Categories()) {
        return;
    }
    FList->SetCategories(FormText::ToList(value));
    emit ProfilesChanged();
}

QString TAVProfileList::Profiles() const {
    // An empty list gives the empty string, which setProfiles() treats as clearing the list.
    if (FList->ProfileCount() == 0) {
        return {};
    }
    // The profiles write themselves to an INI file; the text of that file is the value.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        qWarning("TAVProfileList: no temporary folder for the profile text");
        return {};
    }
    const QString path = dir.filePath(QStringLiteral("profiles.ini"));
    try {
        quorvex::TIniFile ini(path.toStdString());
        for (int i = 0; i < FList->ProfileCount(); ++i) {
            quorvex::TAVProfile* profile = FList->GetProfile(i);
            // Class and Name are written under each index before the profile's own keys, so
            // setProfiles() can create the right class and name it before loading the rest.
            ini.WriteString(Section, Key("Class", i), profile->ClassName());
            ini.WriteString(Section, Key("Name", i), profile->Name());
            profile->SaveToFile(ini, i);
        }
    } catch (const std::exception& e) {
        qWarning("TAVProfileList: the profiles could not be written: %s", e.what());
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

void TAVProfileList::setProfiles(const QString& value) {
    // Writing back the same text does nothing, so the existing profile objects are kept.
    if (value == Profiles()) {
        return;
    }
    // The list is cleared before any parsing, so a text that cannot be loaded at all still leaves
    // an empty list rather than a mix of old and new profiles.
    ClearProfiles();
    if (!value.trimmed().isEmpty()) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("profiles.ini"));
        QFile file(path);
        if (dir.isValid() && file.open(QIODevice::WriteOnly)) {
            file.write(value.toUtf8());
            file.close();
            quorvex::TIniFile ini(path.toStdString());
            // Indices are read upward from 0, and the loop stops at the first missing Class key. A
            // gap such as Class0 followed by Class2 therefore drops everything after the gap.
            for (int i = 0; ini.ValueExists(Section, Key("Class", i)); ++i) {
                const std::string className = ini.ReadString(Section, Key("Class", i), "");
                // The unique_ptr owns the new component until release(); a throw, or the continue
                // below, deletes it when the loop body ends.
                std::unique_ptr<quorvex::TComponent> made;
                try {
                    made.reset(quorvex::TClassRegistry::CreateComponent(className, Host()));
                    auto* profile = dynamic_cast<quorvex::TAVProfile*>(made.get());
                    if (!profile) {
                        qWarning("TAVProfileList: %s is no profile class", className.c_str());
                        continue;
                    }
                    const std::string name = ini.ReadString(Section, Key("Name", i), "");
                    try {
                        // An empty name is thrown on purpose, so it takes the same fallback as a
                        // name SetName rejects. With no name, class TFoo gets Foo1, or Foo2 if
                        // Foo1 is taken.
                        if (name.empty()) {
                            throw quorvex::Exception("no name");
                        }
                        profile->SetName(name);
                    } catch (const quorvex::Exception&) {
                        // Empty, not an identifier or taken: the profile gets a fresh name.
                        profile->SetName(UniqueName(QString::fromStdString(className).mid(1)).toStdString());
                    }
                    // The profile's own keys are loaded only once it has a name; if loading
                    // throws, the profile is never added and the unique_ptr deletes it.
                    profile->LoadFromFile(ini, i);
                    FList->AddProfile(profile);
                    // Released only after AddProfile returns, because from then on the profile is
                    // in the list and must not be deleted here.
                    made.release();
                } catch (const std::exception& e) {
                    qWarning("TAVProfileList: profile %d left out: %s", i, e.what());
                }
            }
        } else {
            qWarning("TAVProfileList: no temporary folder for the profile text");
        }
    }
    emit ProfilesChanged();
}

quorvex::TAVProfile* TAVProfileList::AddProfile(const QString& className) {
    std::unique_ptr<quorvex::TComponent> made(
        quorvex::TClassRegistry::CreateComponent(className.toStdString(), Host()));
    auto* profile = dynamic_cast<quorvex::TAVProfile*>(made.get());
    if (!profile) {
        throw quorvex::Exception(className.toStdString() + " is no profile class");
    }
    // mid(1) drops the first character of the class name, so the first profile of class TFoo is
    // named Foo1.
    profile->SetName(UniqueName(className.mid(1)).toStdString());
    FList->AddProfile(profile);
    made.release();
    emit ProfilesChanged();
    return profile;
}

QString TAVProfileList::UniqueName(const QString& base) const {
    // Counts up from 1 with no upper bound. It checks the name against every component Host() can
    // find, not only profiles, so a name held by any of them is skipped.
    for (int n = 1;; ++n) {
        const QString name = base + QString::number(n);
        if (!Host()->FindComponent(name.toStdString())) {
            return name;
        }
    }
}

void TAVProfileList::ClearProfiles() {
    while (FList->ProfileCount() > 0) {
        // Deletes the last profile each time. The loop ends only because deleting a profile
        // removes it from the list and so lowers ProfileCount().
        delete FList->GetProfile(FList->ProfileCount() - 1);
    }
}
