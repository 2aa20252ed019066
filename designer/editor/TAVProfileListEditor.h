// The window that edits the profiles of one TAVProfileList form widget: a tool bar (Add Profile with its
// menu of profile classes, delete, move up, move down), the list's categories with "[NONE]" first, the
// profiles of the selected category (drag to reorder) and the properties of the selected profile.
// Every change is handed to the commit function as the list's new Profiles text, so the form designer can
// record it (undo, modified mark); the window follows the list's ProfilesChanged signal. At most one window
// exists per list; it closes itself when the list is destroyed. GUI thread only.
#pragma once

#include "forms/TAVProfileList.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAction;
class QComboBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QToolButton;

class TAVProfileListEditor : public QMainWindow {
    Q_OBJECT
public:
    // Writes a property of the list widget (name, new value) the way the caller records changes; each call
    // is one user action, step names it (for an undo history).
    using TCommit = std::function<void(const QString& step, const char* property, const QVariant& value)>;
    // The profile classes offered by Add Profile: menu caption and class name, in menu order.
    struct TProfileClass {
        const char* caption;
        const char* className;
    };
    static const QList<TProfileClass>& ProfileClasses();

    // Shows the window of list, raising (and restoring) one that is open already, else making one with
    // commit. The window deletes itself when closed.
    static TAVProfileListEditor* Open(TAVProfileList* list, TCommit commit);
    // The open window of list, or null.
    static TAVProfileListEditor* Find(const TAVProfileList* list);

    ~TAVProfileListEditor() override;

    TAVProfileList* List() const { return FList; }
    // The profile selected in the profile list, or null.
    quorvex::TAVProfile* SelectedProfile() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    TAVProfileListEditor(TAVProfileList* list, TCommit commit);

    void BuildUi();
    // Categories: "[NONE]" then the list's lines; keeps the selected one when it still exists.
    void RebuildCategories();
    // Profiles of the selected category, in list order; reselects the profile selected before by name.
    void RebuildProfiles();
    void UpdateActions();
    void ShowProperties();
    // Runs mutate on the list, then hands the resulting text to the commit function as one step named
    // step, with the list back in its previous state, so the change is recorded from the right starting
    // point; the window then shows the list as the commit left it. An exception of mutate is shown in the
    // status bar and the list is left as it was.
    void Change(const QString& step, const std::function<void()>& mutate);

    void AddProfile(const QString& className);
    void DeleteProfile();
    void MoveSelected(int step);
    void ApplyDrop();
    // The trimmed text of the selected category; empty for "[NONE]".
    QString SelectedCategory() const;
    bool InCategory(const quorvex::TAVProfile& profile, const QString& category) const;
    quorvex::TAVProfile* ProfileNamed(const QString& name) const;

    QPointer<TAVProfileList> FList;
    TCommit FCommit;
    bool FChanging = false; // inside Change: the list's signals are not followed
    QString FSelectedName;  // the profile to keep selected across rebuilds

    QToolButton* btnAddWelcomePage = nullptr;
    QMenu* pmProfile = nullptr;
    QAction* actAddProfile = nullptr;
    QAction* actDeleteProfiles = nullptr;
    QAction* acMoveUp = nullptr;
    QAction* acMoveDown = nullptr;
    QListWidget* lstCategory = nullptr;
    QListWidget* lstLists = nullptr;
    QLineEdit* edtName = nullptr;
    QLineEdit* edtDescription = nullptr;
    QLineEdit* edtExtension = nullptr;
    QComboBox* cbxCategory = nullptr;

    static QHash<const TAVProfileList*, QPointer<TAVProfileListEditor>>& Windows();
};
