// Writes a widget's property through a form window's cursor, each write as one step of the form's undo
// history named by the caller. The designer merges consecutive writes of the same property into one history
// entry; the step around each write keeps every change separately undoable. Writes after the form or the
// widget is gone are dropped. GUI thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <QtDesigner/QDesignerFormWindowInterface>

class TFormPropertyCommit {
public:
    TFormPropertyCommit(QDesignerFormWindowInterface* form, QWidget* widget);

    // Sets property of the widget to value as the undo step named step.
    void operator()(const QString& step, const char* property, const QVariant& value) const;

private:
    QPointer<QDesignerFormWindowInterface> FForm;
    QPointer<QWidget> FWidget;
};
