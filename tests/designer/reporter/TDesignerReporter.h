// A test-only Designer plug-in: once Designer has started it drives the Quorvex plug-in as a user would and
// writes what it saw, one "key=value" line each, to the file named by QV_DESIGNER_REPORT; then it ends
// Designer. It offers no widget of its own.
#pragma once

#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>

class QDesignerFormEditorInterface;

class TDesignerReporter : public QObject, public QDesignerCustomWidgetCollectionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetCollectionInterface")
    Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)
public:
    explicit TDesignerReporter(QObject* parent = nullptr);
    QList<QDesignerCustomWidgetInterface*> customWidgets() const override { return FWidgets; }

private:
    QList<QDesignerCustomWidgetInterface*> FWidgets;
};
