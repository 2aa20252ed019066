// A pick-only list of the machine's optical drives: the devices named in the system's CD-ROM list
// (/proc/sys/dev/cdrom/info) that hold a ready disc, shown as "/dev/sr0: [label]". With RomType rtDvd only
// discs with a VIDEO_TS/VIDEO_TS.IFO are listed (the disc must be mounted). Image files (a CUE
// sheet with its BIN, for example) can be added with AddImage.
#pragma once

#include <QComboBox>

#include <functional>
#include <string>
#include <vector>

namespace quorvex::lumivane {

enum TRomType { rtDvd = 0, rtAudioCd = 1 };

class TDvdCombo : public QComboBox {
public:
    explicit TDvdCombo(QWidget* parent);

    TRomType RomType() const { return FRomType; }
    // Stores the value and rebuilds the list.
    void SetRomType(TRomType value);
    // The device (or image) path of the selected entry; empty when nothing is selected.
    QString Drive() const;
    // Adds an image file (or any device path) as an entry and selects it.
    void AddImage(const QString& path);
    // The disc label of a device (ISO 9660 volume identifier), empty when it has none or cannot be read.
    static QString VolumeID(const QString& device);
    // The device paths of the system's CD-ROM list (unfiltered).
    static std::vector<QString> SystemDrives(const std::string& infoFile = "/proc/sys/dev/cdrom/info");
    // Where device is mounted (from the system's mount table), empty when it is not.
    static QString MountPoint(const QString& device, const std::string& mountsFile = "/proc/self/mounts");
    // True when the device reports a disc ready to read.
    static bool DiscReady(const QString& device);

    // Raised when the user picks an entry (or AddImage selects one).
    std::function<void()> OnSelect;

private:
    void BuildList();
    TRomType FRomType = rtDvd;
};

} // namespace quorvex::lumivane
