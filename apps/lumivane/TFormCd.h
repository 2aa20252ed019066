// The "Open CD" dialog: pick a drive (or a disc image), read its track list through FFmpeg's libcdio input
// and choose a track range. StartTime and EndTime (µs) bound the range; EndTime never reaches the disc's
// last sectors, which the libcdio input cannot read without spinning.
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>

class QAction;
class QComboBox;
class QPushButton;
class QWidget;

namespace quorvex {
class TAVProbe;
}

namespace quorvex::lumivane {

class TDvdCombo;

class TFormCd : public QDialog {
public:
    explicit TFormCd(QWidget* parent);
    ~TFormCd() override;

    std::int64_t StartTime() const { return FStartTime; }
    std::int64_t EndTime() const { return FEndTime; }
    // The selected drive's device path (or image file).
    QString CDDrive() const;

    // Probes the drive now selected in the combo (nothing when it is the one probed last).
    void OnCdSelect();
    // Enables OK exactly when a track is chosen and the last track is not before it.
    void actOkUpdate();
    void actOkExecute();

    TDvdCombo* FCbbCd = nullptr;
    QComboBox* cbbChapter = nullptr;
    QComboBox* cbbThrough = nullptr;
    QAction* actOk = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnImage = nullptr;

private:
    // Sectors of 1/75 s kept away from the end of the disc.
    static constexpr std::int64_t kEndGuardUs = 3 * 1000000 / 75 + 1;
    int FCdIndex = -1;
    QString FCdProbed;
    std::int64_t FStartTime = 0;
    std::int64_t FEndTime = 0;
    std::unique_ptr<TAVProbe> FProbe;
};

} // namespace quorvex::lumivane
