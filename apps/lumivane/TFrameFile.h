// A file name field filled only through its "..." button's open dialog.
#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace quorvex::lumivane {

class TFrameFile : public QWidget {
public:
    TFrameFile(QWidget* parent, const QString& objectName, const QString& vclFilter);

    QString FileName() const;
    void SetFileName(const QString& value);
    QLineEdit* edtFile = nullptr;
    QPushButton* btnFile = nullptr;

private:
    void btnFileClick();
    QString FFilter;
};

} // namespace quorvex::lumivane
