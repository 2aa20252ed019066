/*
 * Wraps each property write in a beginCommand/endCommand pair on the form window, and sets the
 * value through the form's cursor so the designer records the change.
 */
#include "plugin/TFormPropertyCommit.h"

#include <QtDesigner/QDesignerFormWindowCursorInterface>

TFormPropertyCommit::TFormPropertyCommit(QDesignerFormWindowInterface* form, QWidget* widget)
    : FForm(form), FWidget(widget) {}

void TFormPropertyCommit::operator()(const QString& step, const char* property, const QVariant& value) const {
    if (!FForm || !FWidget) {
        return;
    }
    FForm->beginCommand(step);
    FForm->cursor()->setWidgetProperty(FWidget.data(), QString::fromLatin1(property), value);
    FForm->endCommand();
}
