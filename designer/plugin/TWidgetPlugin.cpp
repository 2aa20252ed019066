#include "plugin/TWidgetPlugin.h"

#include "forms/TFormDesignMode.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <QtDebug>

#include <exception>

TWidgetPlugin::TWidgetPlugin(const QString& className, const QString& toolTip, TFactory factory,
                             std::function<void(QDesignerFormEditorInterface*)> onInitialize, QObject* parent)
    : QObject(parent), FClassName(className), FToolTip(toolTip), FFactory(std::move(factory)),
      FOnInitialize(std::move(onInitialize)) {}

QString TWidgetPlugin::includeFile() const {
    return QStringLiteral("forms/") + FClassName + QStringLiteral(".h");
}

QIcon TWidgetPlugin::icon() const {
    // The class's initials after "TAV" on a small square.
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::darkGray);
    p.setBrush(QColor(0xe8, 0xee, 0xf4));
    p.drawRect(0, 0, 21, 21);
    QFont font = p.font();
    font.setPixelSize(9);
    p.setFont(font);
    QString initials;
    for (const QChar c : FClassName.mid(3)) {
        if (c.isUpper()) {
            initials += c;
        }
    }
    p.drawText(QRect(0, 0, 22, 22), Qt::AlignCenter, initials.left(3));
    return QIcon(pixmap);
}

QString TWidgetPlugin::domXml() const {
    QString objectName = FClassName.mid(1);
    objectName[0] = objectName[0].toLower();
    return QStringLiteral("<ui language=\"c++\"><widget class=\"%1\" name=\"%2\"/></ui>")
        .arg(FClassName, objectName);
}

void TWidgetPlugin::initialize(QDesignerFormEditorInterface* core) {
    if (FCore) {
        return;
    }
    FCore = core;
    if (FOnInitialize) {
        FOnInitialize(core);
    }
}

QWidget* TWidgetPlugin::createWidget(QWidget* parent) {
    const TFormDesignMode designing(FCore != nullptr);
    try {
        return FFactory(parent);
    } catch (const std::exception& e) {
        qWarning("%s could not be made: %s", qPrintable(FClassName), e.what());
    } catch (...) {
        qWarning("%s could not be made", qPrintable(FClassName));
    }
    return new QWidget(parent);
}
