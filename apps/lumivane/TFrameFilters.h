// The video effects: four pages of check boxes and fields that GetVideoFilters turns into one FFmpeg
// filter description for the player's VideoFilters.
#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace quorvex::lumivane {

class TColorBox;
class TFrameFile;

class TFrameFilters : public QWidget {
public:
    explicit TFrameFilters(QWidget* parent);

    // The description: the chosen filters in a fixed order joined with ","; with the watermark, one labelled
    // graph from [in] to [out]. Empty when nothing is chosen. Files are used only when they exist.
    QString GetVideoFilters() const;

    QTabWidget* pgcFilter = nullptr;
    // Standard
    QCheckBox *chkVFlip = nullptr, *chkHFlip = nullptr, *chkNegate = nullptr, *chkRotate = nullptr,
              *chkDrawBox = nullptr;
    QSpinBox *edtX = nullptr, *edtY = nullptr, *edtWidth = nullptr, *edtHeight = nullptr;
    TColorBox* boxColor = nullptr;
    // Overlay logo
    QCheckBox* chkWatermark = nullptr;
    QSpinBox *edtX2 = nullptr, *edtY2 = nullptr;
    QLineEdit* edtWatermark = nullptr;
    QPushButton* btnFile = nullptr;
    // Overlay text
    QCheckBox* chkOverlayText = nullptr;
    QPlainTextEdit* mmoText = nullptr;
    QSpinBox *edtX3 = nullptr, *edtY3 = nullptr, *edtSize = nullptr;
    TFrameFile* edtFont = nullptr;
    TColorBox* cbbColor = nullptr;
    // Subtitle
    QCheckBox* chkSubtitle = nullptr;
    TFrameFile* edtSubtitle = nullptr;
    TFrameFile* edtSubFont = nullptr;
    TColorBox* cbbSubColor = nullptr;

private:
    void btnFileClick();
};

} // namespace quorvex::lumivane
