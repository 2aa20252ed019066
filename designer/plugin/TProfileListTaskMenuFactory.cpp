#include "plugin/TProfileListTaskMenuFactory.h"

#include "forms/TAVProfileList.h"
#include "plugin/TProfileListTaskMenu.h"

#include <QtDesigner/QDesignerTaskMenuExtension>

TProfileListTaskMenuFactory::TProfileListTaskMenuFactory(QExtensionManager* parent)
    : QExtensionFactory(parent) {}

QObject* TProfileListTaskMenuFactory::createExtension(QObject* object, const QString& iid,
                                                      QObject* parent) const {
    auto* list = qobject_cast<TAVProfileList*>(object);
    if (!list || iid != Q_TYPEID(QDesignerTaskMenuExtension)) {
        return nullptr;
    }
    return new TProfileListTaskMenu(list, parent);
}
