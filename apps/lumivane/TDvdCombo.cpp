/*
 * Lists the optical drives that hold a disc, each shown with its device path and volume label and
 * carrying the device path as item data. BuildList reads the kernel's drive list and probes each
 * drive; in DVD mode it keeps only discs that are mounted with a VIDEO_TS folder. AddImage adds or
 * reselects an image path, and OnSelect runs after a user activation and after AddImage.
 */
#include "TDvdCombo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStyle>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace quorvex::lumivane {

TDvdCombo::TDvdCombo(QWidget* parent) : QComboBox(parent) {
    setObjectName(QStringLiteral("cbbCd"));
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
        if (OnSelect) {
            OnSelect();
        }
    });
    BuildList();
}

void TDvdCombo::SetRomType(TRomType value) {
    FRomType = value;
    BuildList();
}

QString TDvdCombo::Drive() const {
    // currentIndex is -1 when the list is empty, which gives an empty drive.
    return currentIndex() < 0 ? QString() : currentData().toString();
}

void TDvdCombo::AddImage(const QString& path) {
    // findData prevents a second entry for the same path; a known path is simply selected again.
    int index = findData(path);
    if (index < 0) {
        addItem(style()->standardIcon(QStyle::SP_DriveCDIcon),
                QStringLiteral("%1: [%2]").arg(path, QFileInfo(path).fileName()), path);
        index = count() - 1;
    }
    setCurrentIndex(index);
    if (OnSelect) {
        OnSelect();
    }
}

std::vector<QString> TDvdCombo::SystemDrives(const std::string& infoFile) {
    std::vector<QString> drives;
    std::ifstream in(infoFile);
    std::string line;
    while (std::getline(in, line)) {
        // Only lines starting with "drive name:" count, e.g. "drive name: sr1 sr0" gives /dev/sr1
        // and /dev/sr0.
        if (line.rfind("drive name:", 0) != 0) {
            continue;
        }
        std::istringstream words(line.substr(11));
        std::string name;
        while (words >> name) {
            drives.push_back(QStringLiteral("/dev/") + QString::fromStdString(name));
        }
    }
    return drives;
}

bool TDvdCombo::DiscReady(const QString& device) {
    // O_NONBLOCK lets the open succeed on a drive with no disc or an open tray, so its status can
    // still be asked.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    ::close(fd);
    return status == CDS_DISC_OK;
}

QString TDvdCombo::VolumeID(const QString& device) {
    // The primary volume descriptor sits at sector 16 (2048-byte sectors); the identifier at offset 40.
    QFile file(device);
    // 16 * 2048 = 32768 is the byte offset of sector 16.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(16 * 2048)) {
        return QString();
    }
    const QByteArray pvd = file.read(72);
    // Bytes 1..5 must read CD001, the ISO 9660 identifier; any other disc gives an empty label.
    if (pvd.size() < 72 || pvd.mid(1, 5) != "CD001") {
        return QString();
    }
    // The 32-byte identifier is padded with blanks, which trimmed removes.
    return QString::fromLatin1(pvd.mid(40, 32)).trimmed();
}

QString TDvdCombo::MountPoint(const QString& device, const std::string& mountsFile) {
    std::ifstream in(mountsFile);
    std::string line;
    // The device is compared as encoded bytes against the first field of each mounts line.
    const std::string wanted = QFile::encodeName(device).toStdString();
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string source, target;
        if (fields >> source >> target && source == wanted) {
            // Blanks and other characters in the mount point are written as octal escapes (\040).
            std::string decoded;
            for (std::size_t i = 0; i < target.size(); ++i) {
                const auto octal = [&](std::size_t k) { return target[k] >= '0' && target[k] <= '7'; };
                if (target[i] == '\\' && i + 3 < target.size() && octal(i + 1) && octal(i + 2) &&
                    octal(i + 3)) {
                    // E.g. \040 gives 0*64 + 4*8 + 0 = 32, a blank.
                    decoded += static_cast<char>((target[i + 1] - '0') * 64 + (target[i + 2] - '0') * 8 +
                                                 (target[i + 3] - '0'));
                    i += 3;
                } else {
                    decoded += target[i];
                }
            }
            // Only the first line for the device is used.
            return QFile::decodeName(decoded.c_str());
        }
    }
    return QString();
}

void TDvdCombo::BuildList() {
    // The list is rebuilt from scratch, so a drive whose disc was removed disappears.
    clear();
    for (const QString& device : SystemDrives()) {
        if (!DiscReady(device)) {
            continue;
        }
        // The label is empty for a disc without an ISO 9660 descriptor, and the entry is still
        // shown.
        const QString label = VolumeID(device);
        if (FRomType == rtDvd) {
            // A DVD counts when the disc is mounted and its mount point holds the video folder.
            const QString mount = MountPoint(device);
            if (mount.isEmpty() || !QFileInfo::exists(mount + QStringLiteral("/VIDEO_TS/VIDEO_TS.IFO"))) {
                continue;
            }
        }
        addItem(style()->standardIcon(QStyle::SP_DriveCDIcon), QStringLiteral("%1: [%2]").arg(device, label),
                device);
    }
}

} // namespace quorvex::lumivane
