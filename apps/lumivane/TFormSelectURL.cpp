#include "TFormSelectURL.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvex::lumivane {

TFormSelectURL::TFormSelectURL(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormSelectURL"));
    setWindowTitle(QStringLiteral("Open URL"));
    auto* layout = new QVBoxLayout(this);
    URL = new QLineEdit(QStringLiteral("http://"), this);
    URL->setObjectName(QStringLiteral("URL"));
    URL->setMinimumWidth(420);
    // The prefix is selected, so typing a URL of another scheme replaces it.
    URL->selectAll();
    layout->addWidget(URL);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    btOK = new QPushButton(QStringLiteral("&OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);
    // Fixes the dialog at its layout's size hint, so the user cannot resize it and it grows only
    // with its contents.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

} // namespace quorvex::lumivane
