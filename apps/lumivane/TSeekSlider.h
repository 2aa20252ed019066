// The seek bar: a horizontal slider in whole seconds that jumps to where it is clicked and shows the time
// under the pointer as a tool tip.
#pragma once

#include <QSlider>

namespace quorvex::lumivane {

class TSeekSlider : public QSlider {
public:
    explicit TSeekSlider(QWidget* parent);
    // The slider value under x (widget coordinates).
    int ValueAt(int x) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

} // namespace quorvex::lumivane
