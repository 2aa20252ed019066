/*
 * Paints a non-visual component as a rounded square with a label, and creates the host component
 * that owns whatever derived classes build. The design flag is read once from TFormDesignMode
 * during construction and passed to the host, so a widget keeps the mode it was made in.
 */
#include "forms/TComponentIcon.h"

#include "forms/TFormDesignMode.h"
#include "platform/TComponent.h"

#include <QPainter>

TComponentIcon::TComponentIcon(const QString& label, const QString& className, QWidget* parent)
    : QWidget(parent), FDesigning(TFormDesignMode::Active()), FLabel(label),
      FHost(std::make_unique<quorvex::TComponent>(nullptr)) {
    // This runs before any derived constructor, so components they create under Host() see the
    // designing state from the start.
    FHost->SetDesigning(FDesigning);
    setToolTip(className);
    if (!FDesigning) {
        // Explicitly hidden, so showing the window does not show it.
        setVisible(false);
    }
}

TComponentIcon::~TComponentIcon() = default;

QSize TComponentIcon::sizeHint() const {
    return {32, 32};
}

QSize TComponentIcon::minimumSizeHint() const {
    return {24, 24};
}

void TComponentIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The border is inset by one pixel so its one-pixel pen stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(palette().color(QPalette::Dark), 1));
    p.setBrush(palette().color(QPalette::Button));
    p.drawRoundedRect(box, 4, 4);
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(box, Qt::AlignCenter, FLabel);
}
