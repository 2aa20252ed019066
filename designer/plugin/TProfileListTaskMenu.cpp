/*
 * Gives a TAVProfileList a single designer action that opens its editor, passing a
 * TFormPropertyCommit for the list's form window. OpenEditor() either gets back an editor that
 * Find already reports for the list or makes a new one. Only a new editor is tied to the form's
 * lifetime, through three closing connections: removal of the list, destruction of the form, and
 * removal of the form from the form window manager.
 */
#include "plugin/TProfileListTaskMenu.h"

#include "editor/TAVProfileListEditor.h"
#include "forms/TAVProfileList.h"
#include "plugin/TFormPropertyCommit.h"

#include <QAction>
#include <QtDesigner/QDesignerFormWindowInterface>
#include <QtDesigner/QDesignerFormWindowManagerInterface>
#include <QtDesigner/QDesignerFormEditorInterface>

TProfileListTaskMenu::TProfileListTaskMenu(TAVProfileList* list, QObject* parent)
    : QObject(parent), FList(list), FEditAction(new QAction(QStringLiteral("Profile List..."), this)) {
    FEditAction->setObjectName(QStringLiteral("actProfileList"));
    connect(FEditAction, &QAction::triggered, this, &TProfileListTaskMenu::OpenEditor);
}

void TProfileListTaskMenu::OpenEditor() {
    if (!FList) {
        return;
    }
    QDesignerFormWindowInterface* form = QDesignerFormWindowInterface::findFormWindow(FList.data());
    if (!form) {
        return;
    }
    QPointer<QDesignerFormWindowInterface> formGuard(form);
    QPointer<TAVProfileList> listGuard(FList);
    // Asked before Open, because afterwards Find would report the editor that was just opened.
    const bool existed = TAVProfileListEditor::Find(FList) != nullptr;
    TAVProfileListEditor* editor = TAVProfileListEditor::Open(FList, TFormPropertyCommit(form, FList.data()));
    // An editor that already existed was connected when it was first opened here; connecting it
    // again would add duplicate connections.
    if (existed) {
        return;
    }
    // Deleting the list from the form only hides it (undo can bring it back), so follow the form's signal;
    // closing the form closes the editor too.
    QPointer<TAVProfileListEditor> editorGuard(editor);
    // The editor is the context object, so this connection ends when the editor does. The guards
    // cover a list that is gone by the time the signal arrives, and isAncestorOf catches removal
    // of a container that holds the list.
    connect(form, &QDesignerFormWindowInterface::widgetRemoved, editor, [editorGuard, listGuard](QWidget* w) {
        if (editorGuard && listGuard && (w == listGuard.data() || w->isAncestorOf(listGuard.data()))) {
            editorGuard->close();
        }
    });
    // A form that is destroyed outright closes the editor directly.
    connect(form, &QObject::destroyed, editor, &QWidget::close);
    if (QDesignerFormWindowManagerInterface* manager = form->core()->formWindowManager()) {
        connect(manager, &QDesignerFormWindowManagerInterface::formWindowRemoved, editor,
                [editorGuard, formGuard](QDesignerFormWindowInterface* removed) {
                    // The manager signals for every form, so comparing against formGuard closes
                    // the editor only for its own form.
                    if (editorGuard && removed == formGuard.data()) {
                        editorGuard->close();
                    }
                });
    }
}
