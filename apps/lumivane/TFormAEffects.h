// The "Audio Effects" dialog: the audio effects frame (volume preset to 0.1) with Ok and Cancel.
#pragma once

#include <QDialog>

class QPushButton;

namespace quorvex::lumivane {

class TFrameAudioFilters;

class TFormAEffects : public QDialog {
public:
    explicit TFormAEffects(QWidget* parent);
    TFrameAudioFilters* FrameFilters = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
};

} // namespace quorvex::lumivane
