// The Qt Designer plug-in: the form classes of Quorvex in the widget box group "Quorvex", and the profile
// list's "Profile List..." task menu entry.
#pragma once

#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>

class TVelmoraPlugin : public QObject, public QDesignerCustomWidgetCollectionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetCollectionInterface")
    Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)
public:
    explicit TVelmoraPlugin(QObject* parent = nullptr);

    QList<QDesignerCustomWidgetInterface*> customWidgets() const override { return FWidgets; }

private:
    QList<QDesignerCustomWidgetInterface*> FWidgets;
};
