/*
 * Holds a quorvex::TAVSDLView at run time and connects it to a form's TAVPlayer, found by object
 * name. ResolvePlayer() is the only place the binding changes. FBound remembers the player last
 * bound, so the view is rebound only when a lookup finds a different one. Being a QPointer, FBound
 * becomes null if that player is destroyed.
 */
#include "forms/TAVSDLView.h"

#include "forms/TAVPlayer.h"
#include "forms/TDesignPlaceholder.h"
#include "forms/TFormDesignMode.h"
#include "qt/TAVSDLView.h"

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
        // Unbinds while the child still exists, before Qt destroys it as a child of this widget,
        // so the view lets go of the player first.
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
        // Searches the whole top-level window, so the player can sit anywhere in it, not only
        // beside the view.
        found = window()->findChild<::TAVPlayer*>(FPlayerName);
    }
    // Only a change of player reaches the view; a lookup that finds the player already bound makes
    // no call.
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
    TDesignPlaceholder::Paint(*this, QStringLiteral("TAVSDLView"));
}

void TAVSDLView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // While a form loads, the player may not exist yet when Player is set, so each show retries
    // the lookup until a player is bound.
    if (!FBound) {
        ResolvePlayer();
    }
}
