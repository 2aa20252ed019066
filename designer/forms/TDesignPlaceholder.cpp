/*
 * Paints the whole widget black with the class name centred in gray, whatever the widget's
 * palette.
 */
#include "forms/TDesignPlaceholder.h"

#include <QPainter>
#include <QWidget>

void TDesignPlaceholder::Paint(QWidget& widget, const QString& className) {
    QPainter p(&widget);
    p.fillRect(widget.rect(), Qt::black);
    p.setPen(Qt::gray);
    p.drawText(widget.rect(), Qt::AlignCenter, className);
}
