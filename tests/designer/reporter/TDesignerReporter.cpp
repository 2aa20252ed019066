/*
 * Runs inside Designer as a plug-in whose single hook entry receives the form editor core in
 * initialize() and, 1.5 s later, calls Drive. Drive records the Quorvex widget box group, then
 * builds a form with a profile list and goes through its task menu, its editor, two profile
 * additions, two undos and the list's deletion. Each observation becomes a key=value line in a
 * TReport. Finish writes those lines to the file named by QV_DESIGNER_REPORT and ends the process
 * with status 0. Each early stop in Drive also goes through Finish, so the report holds every key
 * gathered up to that step.
 */
#include "TDesignerReporter.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QTimer>
#include <QUndoStack>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerFormWindowInterface>
#include <QtDesigner/QDesignerFormWindowManagerInterface>
#include <QtDesigner/QDesignerTaskMenuExtension>
#include <QtDesigner/QDesignerWidgetBoxInterface>
#include <QtDesigner/QExtensionManager>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <unistd.h>

namespace {

class TReport {
public:
    // QVariant::toString gives "true" or "false" for bools and decimal text for ints, so
    // Add("dirty", true) appends "dirty=true". Values are not escaped, so a newline inside a value
    // would split its line.
    void Add(const QString& key, const QVariant& value) {
        FText += key + QLatin1Char('=') + value.toString() + '\n';
    }
    // Writes the report and ends Designer at once (no question about unsaved forms can hold it up).
    [[noreturn]] void Finish() {
        QFile file(qEnvironmentVariable("QV_DESIGNER_REPORT"));
        // When the file cannot be opened, nothing is written, yet the process still exits with 0.
        if (file.open(QIODevice::WriteOnly)) {
            file.write(FText.toUtf8());
            file.close();
        }
        ::_exit(0);
    }

private:
    QString FText;
};

// Returns the first visible top-level widget with that object name, or null. Hidden windows are
// skipped, so a closed editor counts as absent.
QWidget* TopLevel(const QString& objectName) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == objectName && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

void Drive(QDesignerFormEditorInterface* core) {
    TReport report;
    // The widget box group and its entries.
    QDesignerWidgetBoxInterface* box = core->widgetBox();
    QStringList entries;
    // A null widget box yields an empty group line. Entries are collected from every category
    // named Quorvex, in widget box order.
    for (int c = 0; box && c < box->categoryCount(); ++c) {
        const auto category = box->category(c);
        if (category.name() == QLatin1String("Quorvex")) {
            for (int w = 0; w < category.widgetCount(); ++w) {
                entries << category.widget(w).name();
            }
        }
    }
    report.Add("group", entries.join(' '));

    // A form holding one profile list with two categories.
    QDesignerFormWindowManagerInterface* manager = core->formWindowManager();
    QDesignerFormWindowInterface* form = manager->createFormWindow();
    form->setContents(QStringLiteral(
        "<ui version=\"4.0\"><class>Form</class><widget class=\"QWidget\" name=\"Form\">"
        "<widget class=\"TAVProfileList\" name=\"avProfileList\"><property name=\"Categories\"><stringlist>"
        "<string>Video</string><string>Audio</string></stringlist></property></widget></widget></ui>"));
    manager->setActiveFormWindow(form);
    // The form is marked clean after its contents are set, so the later "dirty" key reflects only
    // the editor's change.
    form->setDirty(false);
    QWidget* list = form->mainContainer()->findChild<QWidget*>("avProfileList");
    report.Add("list", list ? list->metaObject()->className() : "none");
    if (!list) {
        report.Finish();
    }
    // Null when the extension manager has no task menu for the list; the verbs and the preferred
    // action are then reported empty.
    auto* menu = qt_extension<QDesignerTaskMenuExtension*>(core->extensionManager(), list);
    QStringList verbs;
    for (QAction* a : menu ? menu->taskActions() : QList<QAction*>()) {
        verbs << a->text();
    }
    report.Add("verbs", verbs.join(','));
    report.Add("preferred", menu && menu->preferredEditAction() ? menu->preferredEditAction()->text() : "");
    if (!menu || !menu->preferredEditAction()) {
        report.Finish();
    }
    menu->preferredEditAction()->trigger();
    QWidget* editor = TopLevel("AVProfileListEditor");
    report.Add("editor", editor ? editor->windowTitle() : "none");
    if (!editor) {
        report.Finish();
    }
    // The edit action is triggered a second time, and the visible editors are counted afterwards
    // to show whether the existing editor was reused or a second one opened.
    menu->preferredEditAction()->trigger();
    int editors = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        editors += w->objectName() == QLatin1String("AVProfileListEditor") && w->isVisible() ? 1 : 0;
    }
    report.Add("editors_after_second_open", editors);

    auto* categories = editor->findChild<QListWidget*>("lstCategory");
    auto* profiles = editor->findChild<QListWidget*>("lstLists");
    // Reports "off" both for a disabled action and for an action that does not exist.
    const auto enabled = [editor](const char* name) {
        QAction* a = editor->findChild<QAction*>(name);
        return a && a->isEnabled() ? QStringLiteral("on") : QStringLiteral("off");
    };
    const auto actions = [&] {
        return enabled("actDeleteProfiles") + ',' + enabled("acMoveUp") + ',' + enabled("acMoveDown");
    };
    report.Add("first_category", categories->count() > 0 ? categories->item(0)->text() : "");
    report.Add("actions_empty", actions());

    // Add a DVD profile under "Video".
    categories->setCurrentRow(1);
    // Kept so that, after both undos, the property text can be compared with its state before any
    // addition.
    const QString before = list->property("Profiles").toString();
    // The profile is added through the editor's pmProfile menu entry labelled "DVD Profile". The
    // property text shows the result as Class0 and Category0 keys.
    for (QAction* a : editor->findChild<QMenu*>("pmProfile")->actions()) {
        if (a->text() == QLatin1String("DVD Profile")) {
            a->trigger();
        }
    }
    const QString after = list->property("Profiles").toString();
    report.Add("added_class", after.contains("Class0=TAVDvdProfile"));
    report.Add("added_category", after.contains("Category0=Video"));
    report.Add("added_name", profiles->count() == 1 ? profiles->item(0)->text() : "");
    report.Add("dirty", form->isDirty());
    report.Add("actions_one", actions());
    // A second DVD profile is added, so the next action states are taken with the first of two
    // profiles selected.
    for (QAction* a : editor->findChild<QMenu*>("pmProfile")->actions()) {
        if (a->text() == QLatin1String("DVD Profile")) {
            a->trigger();
        }
    }
    profiles->setCurrentRow(0);
    report.Add("actions_first_of_two", actions());
    categories->setCurrentRow(0);
    report.Add("none_shows", profiles->count());

    // Undo both additions through the form's history, one at a time.
    form->commandHistory()->undo();
    // Each profile writes one ClassN key, so after one undo the count should be 1.
    report.Add("after_one_undo", list->property("Profiles").toString().count(QStringLiteral("Class")));
    form->commandHistory()->undo();
    report.Add("undone", list->property("Profiles").toString() == before);

    // Deleting the list from the form closes its editor.
    form->clearSelection(false);
    form->selectWidget(list, true);
    QAction* remove = manager->action(QDesignerFormWindowManagerInterface::DeleteAction);
    // Designer updates its actions after the selection settles.
    QElapsedTimer waited;
    waited.start();
    // Polls events for up to 5000 ms. If the delete action never becomes enabled, it is triggered
    // anyway and the editor_after_delete key shows the outcome.
    while (!remove->isEnabled() && waited.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    remove->trigger();
    // Lets the deletion and any closing of the editor run before the check below.
    QApplication::processEvents();
    report.Add("editor_after_delete", TopLevel("AVProfileListEditor") ? "open" : "closed");
    report.Finish();
}

// Its only purpose is initialize(): the moment Designer hands over its core.
class TReporterHook : public QObject, public QDesignerCustomWidgetInterface {
    Q_INTERFACES(QDesignerCustomWidgetInterface)
public:
    explicit TReporterHook(QObject* parent) : QObject(parent) {}
    QString name() const override { return QStringLiteral("TReporterHook"); }
    QString group() const override { return QStringLiteral("Test reporter"); }
    QString toolTip() const override { return {}; }
    QString whatsThis() const override { return {}; }
    QString includeFile() const override { return {}; }
    QIcon icon() const override { return {}; }
    bool isContainer() const override { return false; }
    // Designer is given a plain QWidget, since this entry exists only for initialize().
    QWidget* createWidget(QWidget* parent) override { return new QWidget(parent); }
    bool isInitialized() const override { return FCore != nullptr; }
    void initialize(QDesignerFormEditorInterface* core) override {
        // Designer may call initialize again; this guard keeps Drive scheduled just once.
        if (FCore) {
            return;
        }
        // The timer uses core as its context, so the drive is dropped if the core is destroyed
        // before 1500 ms pass.
        FCore = core;
        // After Designer has finished starting (its widget box is filled by then).
        QTimer::singleShot(1500, core, [core] { Drive(core); });
    }

private:
    QDesignerFormEditorInterface* FCore = nullptr;
};

} // namespace

// The hook is the reporter's child, so Qt deletes it with the reporter. FWidgets is what
// customWidgets returns to Designer.
TDesignerReporter::TDesignerReporter(QObject* parent) : QObject(parent) {
    FWidgets << new TReporterHook(this);
}
