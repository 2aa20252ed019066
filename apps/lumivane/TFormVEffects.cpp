/*
 * Wraps the video effects frame in a dialog with Ok and Cancel buttons, Ok being the default,
 * wired to accept and reject. The choices stay in the frame's widgets, reachable through
 * FrameFilters, after the dialog closes.
 */
#include "TFormVEffects.h"

#include "TFrameFilters.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvex::lumivane {

TFormVEffects::TFormVEffects(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormVEffects"));
    setWindowTitle(QStringLiteral("Video Effects"));
    auto* layout = new QVBoxLayout(this);
    FrameFilters = new TFrameFilters(this);
    layout->addWidget(FrameFilters);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    // Keeps the dialog at its contents' size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

} // namespace quorvex::lumivane
