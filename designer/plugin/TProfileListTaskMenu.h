// The "Profile List..." entry of a TAVProfileList's context menu (also its double-click action): opens the
// list's editor, whose changes go through the form window's cursor so they can be undone and mark the form
// modified. The editor closes when the list leaves the form or the form closes.
#pragma once

#include <QPointer>
#include <QtDesigner/QDesignerTaskMenuExtension>

class QAction;
class TAVProfileList;

class TProfileListTaskMenu : public QObject, public QDesignerTaskMenuExtension {
    Q_OBJECT
    Q_INTERFACES(QDesignerTaskMenuExtension)
public:
    TProfileListTaskMenu(TAVProfileList* list, QObject* parent);

    QAction* preferredEditAction() const override { return FEditAction; }
    QList<QAction*> taskActions() const override { return {FEditAction}; }

private:
    void OpenEditor();

    QPointer<TAVProfileList> FList;
    QAction* FEditAction;
};
