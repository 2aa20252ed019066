// The "Open URL" dialog: one address field, OK and Cancel.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace quorvex::lumivane {

class TFormSelectURL : public QDialog {
public:
    explicit TFormSelectURL(QWidget* parent);
    QLineEdit* URL = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;
};

} // namespace quorvex::lumivane
