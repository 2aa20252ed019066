// Base of the form classes that stand for non-visual components: in the form designer a small labelled
// square that can be placed, selected and edited; at run time hidden, so it takes no room in the window.
// The component it stands for is owned through Host(), which is designing when the widget is.
#pragma once

#include <QWidget>

#include <memory>

namespace quorvex {
class TComponent;
}

class TComponentIcon : public QWidget {
    Q_OBJECT
public:
    // label: the few letters drawn on the square; the class name is the tool tip.
    TComponentIcon(const QString& label, const QString& className, QWidget* parent);
    ~TComponentIcon() override;

    bool Designing() const { return FDesigning; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // Owns every component made with it as owner; destroyed after the derived class.
    quorvex::TComponent* Host() const { return FHost.get(); }
    void paintEvent(QPaintEvent* event) override;

private:
    bool FDesigning;
    QString FLabel;
    std::unique_ptr<quorvex::TComponent> FHost;
};
