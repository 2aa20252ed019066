// The "Video Effects" dialog: the video effects frame with Ok and Cancel.
#pragma once

#include <QDialog>

class QPushButton;

namespace quorvex::lumivane {

class TFrameFilters;

class TFormVEffects : public QDialog {
public:
    explicit TFormVEffects(QWidget* parent);
    TFrameFilters* FrameFilters = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
};

} // namespace quorvex::lumivane
