// One entry of the plug-in's collection: a form class in the widget box group "Quorvex". Widgets it makes
// inside the designer (after initialize) are designing; those it makes for QUiLoader are not.
#pragma once

#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <functional>

class TWidgetPlugin : public QObject, public QDesignerCustomWidgetInterface {
    Q_OBJECT
    Q_INTERFACES(QDesignerCustomWidgetInterface)
public:
    using TFactory = std::function<QWidget*(QWidget* parent)>;
    // onInitialize runs once when the designer hands over its core (task menus are registered there).
    TWidgetPlugin(const QString& className, const QString& toolTip, TFactory factory,
                  std::function<void(QDesignerFormEditorInterface*)> onInitialize, QObject* parent);

    QString name() const override { return FClassName; }
    QString group() const override { return QStringLiteral("Quorvex"); }
    QString toolTip() const override { return FToolTip; }
    QString whatsThis() const override { return FToolTip; }
    QString includeFile() const override;
    QIcon icon() const override;
    bool isContainer() const override { return false; }
    QString domXml() const override;
    bool isInitialized() const override { return FCore != nullptr; }
    void initialize(QDesignerFormEditorInterface* core) override;
    // Never lets an exception out into the designer: a widget that cannot be made is replaced by an empty
    // one (and the reason is logged).
    QWidget* createWidget(QWidget* parent) override;

private:
    QString FClassName;
    QString FToolTip;
    TFactory FFactory;
    std::function<void(QDesignerFormEditorInterface*)> FOnInitialize;
    QDesignerFormEditorInterface* FCore = nullptr;
};
