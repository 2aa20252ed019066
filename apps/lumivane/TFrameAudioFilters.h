// The audio effects: volume and echo, turned by GetAudioFilters into an FFmpeg filter description for the
// player's AudioFilters. The fields take free text; it reaches the filters as typed (escaped).
#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace quorvex::lumivane {

class TFrameAudioFilters : public QWidget {
public:
    explicit TFrameAudioFilters(QWidget* parent);

    QString GetAudioFilters() const;

    QCheckBox* chkVol = nullptr;
    QLineEdit* edtVolume = nullptr;
    QCheckBox* chkEcho = nullptr;
    QLineEdit *edtGainIn = nullptr, *edtGainOut = nullptr, *edtDelay = nullptr, *edtDecay = nullptr;
};

} // namespace quorvex::lumivane
