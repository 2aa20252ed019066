#include "forms/TAVSDLView.h"

#include "forms/TAVPlayer.h"
#include "forms/TFormDesignMode.h"
#include "qt/TAVSDLView.h"

#include <QPainter>
#include <QVBoxLayout>

TAVSDLView::TAVSDLView(QWidget* parent) : QWidget(parent) {
    if (TFormDesignMode::Active()) {
        return;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FView = new quorvex::TAVSDLView(this);
    layout->addWidget(FView);
}

TAVSDLView::~TAVSDLView() {
    if (FView) {
        FView->SetPlayer(nullptr);
    }
}

void TAVSDLView::setPlayer(const QString& value) {
    FPlayerName = value;
    ResolvePlayer();
}

::TAVPlayer* TAVSDLView::ResolvePlayer() {
    ::TAVPlayer* found = nullptr;
    if (!FPlayerName.isEmpty()) {
        found = window()->findChild<::TAVPlayer*>(FPlayerName);
    }
    if (FView && found != FBound) {
        FView->SetPlayer(found ? found->Player() : nullptr);
    }
    FBound = found;
    return found;
}

QSize TAVSDLView::sizeHint() const {
    return {320, 240};
}

void TAVSDLView::paintEvent(QPaintEvent*) {
    if (FView) {
        return;
    }
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setPen(Qt::gray);
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("TAVSDLView"));
}

void TAVSDLView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!FBound) {
        ResolvePlayer();
    }
}
