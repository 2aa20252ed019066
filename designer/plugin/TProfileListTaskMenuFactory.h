// Makes the task menu extension of TAVProfileList widgets on the designer's forms.
#pragma once

#include <QtDesigner/QExtensionFactory>

class TProfileListTaskMenuFactory : public QExtensionFactory {
    Q_OBJECT
public:
    explicit TProfileListTaskMenuFactory(QExtensionManager* parent);

protected:
    QObject* createExtension(QObject* object, const QString& iid, QObject* parent) const override;
};
