/*
 * Either wraps a quorvex::TAVPreview or, while the form designer creates it, stays empty and
 * paints a placeholder. Every accessor tests FPreview to choose between the live control and the
 * values stored here.
 */
#include "forms/TAVPreview.h"

#include "forms/TDesignPlaceholder.h"
#include "forms/TFormDesignMode.h"
#include "qt/TAVPreview.h"

#include <QVBoxLayout>

TAVPreview::TAVPreview(QWidget* parent) : QWidget(parent) {
    // In design mode no layout or child is made, so FPreview stays null, and that null is what the
    // accessors and paintEvent use as their design-mode test.
    if (TFormDesignMode::Active()) {
        return;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FPreview = new quorvex::TAVPreview(this);
    layout->addWidget(FPreview);
}

TAVPreview::~TAVPreview() = default;

void TAVPreview::setInputFile(const QString& value) {
    // The file name is kept here in both modes, so InputFile() reads the same whether or not a
    // preview exists.
    FInputFile = value;
    if (FPreview) {
        FPreview->SetInputFile(value.toStdString());
    }
}

bool TAVPreview::Active() const {
    return FPreview ? FPreview->Active() : FDesignActive;
}

void TAVPreview::setActive(bool value) {
    if (FPreview) {
        FPreview->SetActive(value);
    } else {
        FDesignActive = value;
    }
}

QString TAVPreview::ErrorMessage() const {
    return FPreview ? QString::fromStdString(FPreview->ErrorMessage()) : QString();
}

QSize TAVPreview::sizeHint() const {
    return {160, 120};
}

void TAVPreview::paintEvent(QPaintEvent*) {
    // At run time the child fills the whole widget through the margin-free layout, so nothing
    // needs painting underneath.
    if (FPreview) {
        return;
    }
    TDesignPlaceholder::Paint(*this, QStringLiteral("TAVPreview"));
}
