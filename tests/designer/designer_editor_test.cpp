// The profile list editor window without the designer: the commit function stands for the form window's
// cursor (it records each change and applies it). Opening, adding under a category, the enable rules,
// moving within a category, the Add Profile shortcut and closing with the list.
#include "DesignerTestSupport.h"

#include "convert/TAVDvdProfile.h"
#include "convert/TAVProfileList.h"
#include "editor/TAVProfileListEditor.h"
#include "forms/TAVProfileList.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

namespace {

class DesignerEditor : public ::testing::Test {
protected:
    // Opens the editor of FList with a commit function that records and applies every change.
    TAVProfileListEditor* Open() {
        return TAVProfileListEditor::Open(FList.get(), [this](const char* property, const QVariant& value) {
            FCommits.push_back(property);
            FList->setProperty(property, value);
        });
    }
    // Adds through the class menu, as a click on one of its entries does.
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
    static void SelectCategory(TAVProfileListEditor* editor, const QString& text) {
        auto* categories = editor->findChild<QListWidget*>("lstCategory");
        const auto items = categories->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << text.toStdString();
        categories->setCurrentItem(items.first());
    }
    static QStringList Shown(TAVProfileListEditor* editor) {
        QStringList names;
        auto* lst = editor->findChild<QListWidget*>("lstLists");
        for (int i = 0; i < lst->count(); ++i) {
            names << lst->item(i)->text();
        }
        return names;
    }
    std::vector<std::string> Order() const {
        std::vector<std::string> names;
        for (int i = 0; i < FList->List()->ProfileCount(); ++i) {
            names.push_back(FList->List()->GetProfile(i)->Name());
        }
        return names;
    }

    designertest::OffscreenApp FApp;
    std::unique_ptr<TAVProfileList> FList = std::make_unique<TAVProfileList>();
    std::vector<std::string> FCommits;
};

TEST_F(DesignerEditor, OpeningTwiceRaisesTheSameWindow) {
    TAVProfileListEditor* first = Open();
    EXPECT_EQ(first->windowTitle(), "AVProfile List Editor");
    first->showMinimized();
    TAVProfileListEditor* second = Open();
    EXPECT_EQ(first, second);
    EXPECT_FALSE(second->isMinimized());
    TAVProfileList other;
    EXPECT_NE(TAVProfileListEditor::Open(&other, [](const char*, const QVariant&) {}), first);
}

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
        FList->setProfiles({});
        for (int i = 0; i < c.profiles; ++i) {
            Add(editor, "TAVVcdProfile");
        }
        lst->setCurrentRow(c.selected);
        EXPECT_EQ(del->isEnabled(), c.del) << c.profiles << " " << c.selected;
        EXPECT_EQ(up->isEnabled(), c.up) << c.profiles << " " << c.selected;
        EXPECT_EQ(down->isEnabled(), c.down) << c.profiles << " " << c.selected;
    }
    lst->setCurrentRow(1);
    del->trigger();
    EXPECT_EQ(Order(), (std::vector<std::string>{"AVVcdProfile1"}));
}

TEST_F(DesignerEditor, MovingWithinACategorySwapsTheTwoProfilesShown) {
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

    lst->setCurrentRow(2);
    editor->findChild<QAction*>("acMoveUp")->trigger();
    EXPECT_EQ(Shown(editor), (QStringList{"A", "C", "B"}));
    EXPECT_EQ(editor->SelectedProfile()->Name(), "C");
    EXPECT_EQ(Order(), (std::vector<std::string>{"A", "x", "C", "B", "y"}));

    lst->setCurrentRow(0);
    editor->findChild<QAction*>("acMoveDown")->trigger();
    EXPECT_EQ(Shown(editor), (QStringList{"C", "A", "B"}));
    EXPECT_EQ(Order(), (std::vector<std::string>{"x", "C", "A", "B", "y"}));
    EXPECT_EQ(FCommits.size(), 2u);
}

TEST_F(DesignerEditor, AddProfileShortcutPopsUpTheClassMenu) {
    TAVProfileListEditor* editor = Open();
    auto* menu = editor->findChild<QMenu*>("pmProfile");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    bool shown = false;
    QTimer::singleShot(0, menu, [&] {
        shown = menu->isVisible();
        menu->close();
    });
    // The menu runs its own loop until the timer closes it.
    QTest::keyClick(editor, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_TRUE(shown);
    EXPECT_EQ(FList->List()->ProfileCount(), 0);
}

TEST_F(DesignerEditor, DestroyingTheListClosesItsEditor) {
    QPointer<TAVProfileListEditor> editor = Open();
    FList.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull());
}

} // namespace
