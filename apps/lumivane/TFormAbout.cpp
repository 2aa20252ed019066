/*
 * Shows the program's name and a home page link in a fixed-size dialog. Both the link's target and
 * its text come from HomePage. Activating the link, or the main window's Homepage action, goes
 * through lblUrlClick.
 */
#include "TFormAbout.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace quorvex::lumivane {

QString TFormAbout::HomePage() {
    return QStringLiteral("https://quorvex.example.org/");
}

void TFormAbout::lblUrlClick() {
    QDesktopServices::openUrl(QUrl(HomePage()));
}

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("About"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(
        QStringLiteral("<b>Lumivane</b><br>A media player built on the Quorvex components."), this);
    title->setObjectName(QStringLiteral("lblTitle"));
    layout->addWidget(title);
    // One address fills both the href and the visible text through the repeated %1.
    lblUrl = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(HomePage()), this);
    lblUrl->setObjectName(QStringLiteral("lblUrl"));
    lblUrl->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    layout->addWidget(lblUrl);
    // The activated link string is ignored; the handler is static, so the lambda captures nothing.
    connect(lblUrl, &QLabel::linkActivated, this, [] { lblUrlClick(); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOk"));
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

} // namespace quorvex::lumivane
