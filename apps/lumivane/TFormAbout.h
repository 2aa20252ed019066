// The About box: name, version and the home page link (opened in the default browser).
#pragma once

#include <QDialog>

class QLabel;

namespace quorvex::lumivane {

class TFormAbout : public QDialog {
public:
    explicit TFormAbout(QWidget* parent);
    // The project's home page, also opened by the main window's Homepage action.
    static QString HomePage();
    // Opens the home page with the desktop's default browser.
    static void lblUrlClick();
    QLabel* lblUrl = nullptr;
};

} // namespace quorvex::lumivane
