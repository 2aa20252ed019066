/*
 * Maps a pointer's x position onto the slider's range through the style's groove and handle
 * rectangles. A left click off the handle jumps straight to that value. Each pointer move over a
 * non-empty range shows that value as clock text in a tool tip; mouse tracking makes moves arrive
 * with no button held.
 */
#include "TSeekSlider.h"

#include "binding/AVHelpers.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

namespace quorvex::lumivane {

TSeekSlider::TSeekSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setMouseTracking(true);
}

int TSeekSlider::ValueAt(int x) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The span is how far the handle's centre can travel. For example, with the groove at 0 and
    // 200 wide, a 20-wide handle and range 0..180, the span is 180, and x=100 gives position 90,
    // so the value is 90. A groove no wider than the handle gives a span of 1, never 0.
    const int span = groove.width() - handle.width();
    return QStyle::sliderValueFromPosition(minimum(), maximum(), x - groove.x() - handle.width() / 2,
                                           span > 0 ? span : 1);
}

void TSeekSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && maximum() > minimum()) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        // Clicks on the handle, other buttons and an empty range fall through to QSlider's own
        // dragging and paging.
        if (!handle.contains(event->position().toPoint())) {
            setValue(ValueAt(static_cast<int>(event->position().x())));
            event->accept();
            return;
        }
    }
    QSlider::mousePressEvent(event);
}

void TSeekSlider::mouseMoveEvent(QMouseEvent* event) {
    if (maximum() > minimum()) {
        const int seconds = ValueAt(static_cast<int>(event->position().x()));
        QToolTip::showText(event->globalPosition().toPoint(),
                           QString::fromStdString(ClockText(static_cast<double>(seconds), cdSeconds)), this);
    }
    QSlider::mouseMoveEvent(event);
}

} // namespace quorvex::lumivane
