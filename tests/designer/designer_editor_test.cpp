// The profile list editor window. Without the designer, a commit function that stands for the form window's
// cursor (it records each change and applies it): opening, adding under a category, the enable rules,
// moving within a category, the Add Profile shortcut and closing with the list. Inside a form window of the
// designer's own components, committing through the plug-in's form cursor: the undo history.
#include "DesignerTestSupport.h"

#include "convert/TAVDvdProfile.h"
#include "convert/TAVProfileList.h"
#include "editor/TAVProfileListEditor.h"
#include "forms/TAVProfileList.h"
#include "plugin/TFormPropertyCommit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QtDesigner/QDesignerComponents>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerFormWindowManagerInterface>
#include <QtDesigner/QDesignerIntegration>

#include <functional>
#include <memory>

#include <string>
#include <vector>

namespace {

// Each test gets a fresh offscreen application, an empty profile list and an empty commit record.
// Open, Add, Shown and Order all reach the editor's parts by object name, so renaming a widget or
// action in the editor form breaks these lookups.
class DesignerEditor : public ::testing::Test {
protected:
    // Opens the editor of FList with a commit function that records and applies every change.
    TAVProfileListEditor* Open() {
        // The commit function gets a QString it ignores here, the property name and the new value.
        // Applying the value with setProperty makes the list change just as a form cursor's commit
        // would, and the name is kept so tests can count commits.
        return TAVProfileListEditor::Open(
            FList.get(), [this](const QString&, const char* property, const QVariant& value) {
                FCommits.push_back(property);
                FList->setProperty(property, value);
            });
    }
    // Adds through the class menu, as a click on one of its entries does.
public:
    // Add is public because DesignerEditorInForm calls it too. It returns void because gtest's
    // FAIL may only be used in a void function; FAIL returns from Add alone, and the calling test
    // goes on.
    static void Add(TAVProfileListEditor* editor, const char* className) {
        auto* menu = editor->findChild<QMenu*>("pmProfile");
        for (QAction* a : menu->actions()) {
            if (a->data().toString() == className) {
                a->trigger();
                return;
            }
        }
        FAIL() << "no menu entry for " << className;
    }

protected:
    // The match is exact, so a category stored with spaces, such as " Video ", must be given with
    // those spaces.
    static void SelectCategory(TAVProfileListEditor* editor, const QString& text) {
        auto* categories = editor->findChild<QListWidget*>("lstCategory");
        const auto items = categories->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << text.toStdString();
        categories->setCurrentItem(items.first());
    }

public:
    // Only the profiles of the selected category appear in lstLists, in row order; the second
    // fixture joins the result with commas.
    static QStringList Shown(TAVProfileListEditor* editor) {
        QStringList names;
        auto* lst = editor->findChild<QListWidget*>("lstLists");
        for (int i = 0; i < lst->count(); ++i) {
            names << lst->item(i)->text();
        }
        return names;
    }

protected:
    // Order reads the whole list in storage order, including profiles of other categories, which
    // Shown leaves out.
    std::vector<std::string> Order() const {
        std::vector<std::string> names;
        for (int i = 0; i < FList->List()->ProfileCount(); ++i) {
            names.push_back(FList->List()->GetProfile(i)->Name());
        }
        return names;
    }

    // Members are built in declaration order and destroyed in reverse, so the QApplication exists
    // before the list widget is made and outlives it.
    designertest::OffscreenApp FApp;
    std::unique_ptr<TAVProfileList> FList = std::make_unique<TAVProfileList>();
    std::vector<std::string> FCommits;
};

// Open keeps one editor per list: a second call for the same list gives back the minimized window,
// no longer minimized, and a different list gets a different window.
TEST_F(DesignerEditor, OpeningTwiceRaisesTheSameWindow) {
    TAVProfileListEditor* first = Open();
    EXPECT_EQ(first->windowTitle(), "AVProfile List Editor");
    first->showMinimized();
    TAVProfileListEditor* second = Open();
    EXPECT_EQ(first, second);
    EXPECT_FALSE(second->isMinimized());
    TAVProfileList other;
    EXPECT_NE(TAVProfileListEditor::Open(&other, [](const QString&, const char*, const QVariant&) {}), first);
}

// The first Add runs with no category chosen and gets an empty category. The second runs under "
// Video " and gets "Video" without the spaces. Numbering counts the whole list, so it gives 1 and
// then 2. The new profile is selected and only its category is listed.
TEST_F(DesignerEditor, AddingUnderACategoryGivesAUniqueProfileOfThatCategory) {
    FList->setCategories({" Video ", "Audio"});
    TAVProfileListEditor* editor = Open();
    Add(editor, "TAVDvdProfile");
    SelectCategory(editor, " Video ");
    Add(editor, "TAVDvdProfile");

    ASSERT_EQ(FList->List()->ProfileCount(), 2);
    EXPECT_EQ(FCommits, (std::vector<std::string>{"Profiles", "Profiles"}));
    auto* dvd = dynamic_cast<quorvex::TAVDvdProfile*>(FList->List()->GetProfile(1));
    ASSERT_NE(dvd, nullptr);
    EXPECT_EQ(FList->List()->GetProfile(0)->Category(), "");
    EXPECT_EQ(dvd->Category(), "Video");
    EXPECT_EQ(Order(), (std::vector<std::string>{"AVDvdProfile1", "AVDvdProfile2"}));
    EXPECT_EQ(Shown(editor), QStringList{"AVDvdProfile2"});
    EXPECT_EQ(editor->SelectedProfile(), dvd);
    SelectCategory(editor, "[NONE]");
    EXPECT_EQ(Shown(editor), QStringList{"AVDvdProfile1"});
}

TEST_F(DesignerEditor, ActionsFollowTheSelection) {
    TAVProfileListEditor* editor = Open();
    auto* del = editor->findChild<QAction*>("actDeleteProfiles");
    auto* up = editor->findChild<QAction*>("acMoveUp");
    auto* down = editor->findChild<QAction*>("acMoveDown");
    auto* lst = editor->findChild<QListWidget*>("lstLists");
    // selected is the row set in lstLists, with -1 for none. By the table, delete needs any
    // selection, up needs a row above 0, and down needs a row above the selected one.
    struct Case {
        int profiles;
        int selected;
        bool del, up, down;
    };
    const std::vector<Case> cases = {
        {0, -1, false, false, false}, {3, -1, false, false, false}, {3, 0, true, false, true},
        {3, 1, true, true, true},     {3, 2, true, true, false},    {1, 0, true, false, false},
    };
    for (const Case& c : cases) {
        // Emptying the list first makes each case start from zero profiles, so the Adds create
        // exactly c.profiles entries.
        FList->setProfiles({});
        for (int i = 0; i < c.profiles; ++i) {
            Add(editor, "TAVVcdProfile");
        }
        lst->setCurrentRow(c.selected);
        EXPECT_EQ(del->isEnabled(), c.del) << c.profiles << " " << c.selected;
        EXPECT_EQ(up->isEnabled(), c.up) << c.profiles << " " << c.selected;
        EXPECT_EQ(down->isEnabled(), c.down) << c.profiles << " " << c.selected;
    }
    // After the loop the list holds the single profile of the last case.
    lst->setCurrentRow(1);
    del->trigger();
    EXPECT_EQ(Order(), (std::vector<std::string>{"AVVcdProfile1"}));
}

TEST_F(DesignerEditor, MovingWithinACategorySwapsTheTwoProfilesShown) {
    // The list is in the text form that setProfiles reads. B's category is "video" in lower case
    // but is still shown under "Video", so the category match in the view ignores case. x and y
    // have no category.
    FList->setProfiles("[Profile]\nClass0=TAVVcdProfile\nName0=A\nCategory0=Video\n"
                       "Class1=TAVVcdProfile\nName1=x\n"
                       "Class2=TAVVcdProfile\nName2=B\nCategory2=video\n"
                       "Class3=TAVVcdProfile\nName3=y\n"
                       "Class4=TAVVcdProfile\nName4=C\nCategory4=Video\n");
    FList->setCategories({"Video"});
    TAVProfileListEditor* editor = Open();
    SelectCategory(editor, "Video");
    EXPECT_EQ(Shown(editor), (QStringList{"A", "B", "C"}));
    auto* lst = editor->findChild<QListWidget*>("lstLists");

    // Moving C up takes it out at index 4 and puts it just before B, at index 2. A x B y C becomes
    // A x C B y: the shown pair swaps, while x and y keep their places.
    lst->setCurrentRow(2);
    editor->findChild<QAction*>("acMoveUp")->trigger();
    EXPECT_EQ(Shown(editor), (QStringList{"A", "C", "B"}));
    EXPECT_EQ(editor->SelectedProfile()->Name(), "C");
    EXPECT_EQ(Order(), (std::vector<std::string>{"A", "x", "C", "B", "y"}));

    lst->setCurrentRow(0);
    // Moving A down puts it just after C, so x and C each shift one place forward.
    editor->findChild<QAction*>("acMoveDown")->trigger();
    EXPECT_EQ(Shown(editor), (QStringList{"C", "A", "B"}));
    EXPECT_EQ(Order(), (std::vector<std::string>{"x", "C", "A", "B", "y"}));
    // Each move is one commit.
    EXPECT_EQ(FCommits.size(), 2u);
}

TEST_F(DesignerEditor, AddProfileShortcutPopsUpTheClassMenu) {
    TAVProfileListEditor* editor = Open();
    auto* menu = editor->findChild<QMenu*>("pmProfile");
    // The editor must be exposed for the key click to reach it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    bool shown = false;
    // The menu runs its own modal loop, so the timer, which has the menu as context, fires inside
    // that loop. It records whether the menu is visible and closes it, which lets keyClick return.
    QTimer::singleShot(0, menu, [&] {
        shown = menu->isVisible();
        menu->close();
    });
    // The menu runs its own loop until the timer closes it.
    QTest::keyClick(editor, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_TRUE(shown);
    // Closing the menu without picking an entry adds nothing.
    EXPECT_EQ(FList->List()->ProfileCount(), 0);
}

TEST_F(DesignerEditor, DestroyingTheListClosesItsEditor) {
    QPointer<TAVProfileListEditor> editor = Open();
    FList.reset();
    // The editor goes through deferred deletion, so posted DeferredDelete events must be delivered
    // before the QPointer turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull());
}

// A form window of the designer's components holding one profile list, its editor committing through the
// form's cursor as the plug-in does.
class DesignerEditorInForm : public ::testing::Test {
protected:
    void SetUp() override {
        FCore.reset(QDesignerComponents::createFormEditor(nullptr));
        // The integration is given the core as its parent, so the core owns it.
        new QDesignerIntegration(FCore.get(), FCore.get()); // registers itself with the core
        FForm = FCore->formWindowManager()->createFormWindow();
        FForm->setContents(QStringLiteral("<ui version=\"4.0\"><class>Form</class>"
                                          "<widget class=\"QWidget\" name=\"Form\"/></ui>"));
        // The list is a child of the form's main container, and manageWidget makes the form treat
        // it as a form widget. Clearing the dirty flag afterwards means any later change comes
        // from the editor.
        FList = new TAVProfileList(FForm->mainContainer());
        FList->setObjectName(QStringLiteral("avProfileList"));
        FForm->manageWidget(FList);
        FForm->setDirty(false);
        // TFormPropertyCommit sends each change through the form, which puts it in the form's
        // command history.
        FEditor = TAVProfileListEditor::Open(FList, TFormPropertyCommit(FForm, FList));
    }
    void TearDown() override {
        // QPointer::data gives null if the object is already gone, and deleting null does nothing.
        // The editor and form go before FCore and FApp, and the list goes with the form.
        delete FEditor.data();
        delete FForm.data();
    }
    QStringList Order() const {
        QStringList names;
        for (int i = 0; i < FList->List()->ProfileCount(); ++i) {
            names << QString::fromStdString(FList->List()->GetProfile(i)->Name());
        }
        return names;
    }
    std::string Shown() const { return DesignerEditor::Shown(FEditor).join(',').toStdString(); }
    void Select(int row) { FEditor->findChild<QListWidget*>("lstLists")->setCurrentRow(row); }

    designertest::OffscreenApp FApp;
    std::unique_ptr<QDesignerFormEditorInterface> FCore;
    QPointer<QDesignerFormWindowInterface> FForm;
    TAVProfileList* FList = nullptr; // owned by the form
    QPointer<TAVProfileListEditor> FEditor;
};

// Each step must add exactly one entry to the form's undo stack, and both the stored list and the
// editor's view must show the new order right away.
TEST_F(DesignerEditorInForm, EveryChangeIsOneUndoStepShownAtOnce) {
    QUndoStack* history = FForm->commandHistory();
    auto trigger = [this](const char* action) { FEditor->findChild<QAction*>(action)->trigger(); };
    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList order; // the list, and what the editor shows, after the step
    };
    const std::vector<Step> steps = {
        {"add DVD", [this] { DesignerEditor::Add(FEditor, "TAVDvdProfile"); }, {"AVDvdProfile1"}},
        {"add VCD",
         [this] { DesignerEditor::Add(FEditor, "TAVVcdProfile"); },
         {"AVDvdProfile1", "AVVcdProfile1"}},
        {"add custom video",
         [this] { DesignerEditor::Add(FEditor, "TAVCustomVideoProfile"); },
         {"AVDvdProfile1", "AVVcdProfile1", "AVCustomVideoProfile1"}},
        {"move up",
         [&] {
             Select(2);
             trigger("acMoveUp");
         },
         {"AVDvdProfile1", "AVCustomVideoProfile1", "AVVcdProfile1"}},
        {"rename",
         [this] {
             Select(0);
             auto* name = FEditor->findChild<QLineEdit*>("edtName");
             name->setText("Disc");
             // setText clears the line edit's modified flag, so it is set again to look like typed
             // input before editingFinished is emitted by hand.
             name->setModified(true);
             emit name->editingFinished();
         },
         {"Disc", "AVCustomVideoProfile1", "AVVcdProfile1"}},
        {"delete",
         [&] {
             Select(1);
             trigger("actDeleteProfiles");
         },
         {"Disc", "AVVcdProfile1"}},
    };
    // states[0] is the empty list before any step, and states[i] is the list after step i.
    std::vector<QStringList> states = {QStringList()};
    for (const Step& step : steps) {
        const int before = history->index();
        step.act();
        EXPECT_EQ(history->index(), before + 1) << step.what;
        EXPECT_EQ(Order().join(',').toStdString(), step.order.join(',').toStdString()) << step.what;
        EXPECT_EQ(Shown(), step.order.join(',').toStdString()) << step.what;
        states.push_back(step.order);
    }
    // Back one step at a time, then forward again: the editor follows each.
    for (std::size_t i = steps.size(); i > 0; --i) {
        // Undo of step i must restore states[i - 1]; the loop runs i = 6 down to 1 and ends at the
        // empty list.
        history->undo();
        EXPECT_EQ(Order().join(',').toStdString(), states[i - 1].join(',').toStdString())
            << "undo of " << steps[i - 1].what;
        EXPECT_EQ(Shown(), states[i - 1].join(',').toStdString()) << "undo of " << steps[i - 1].what;
    }
    for (std::size_t i = 1; i <= steps.size(); ++i) {
        // Redo of step i must bring back states[i] in the editor.
        history->redo();
        EXPECT_EQ(Shown(), states[i].join(',').toStdString()) << "redo of " << steps[i - 1].what;
    }
}

} // namespace
