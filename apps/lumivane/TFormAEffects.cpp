/*
 * Builds the audio effects dialog around a TFrameAudioFilters frame with Ok and Cancel below it.
 * The frame is public so the caller can read its filter text after exec returns Accepted.
 */
#include "TFormAEffects.h"

#include "TFrameAudioFilters.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvex::lumivane {

TFormAEffects::TFormAEffects(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormAEffects"));
    setWindowTitle(QStringLiteral("Audio Effects"));
    auto* layout = new QVBoxLayout(this);
    FrameFilters = new TFrameAudioFilters(this);
    // Set after the frame is built, so it overrides whatever the frame itself puts in edtVolume.
    FrameFilters->edtVolume->setText(QStringLiteral("0.1"));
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
    // The dialog takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

} // namespace quorvex::lumivane
