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

QString TDvdCombo::Drive() const { return currentIndex() < 0 ? QString() : currentData().toString(); }

void TDvdCombo::AddImage(const QString& path) {
    int index = findData(path);
    if (index < 0) {
        addItem(style()->standardIcon(QStyle::SP_DriveCDIcon), QStringLiteral("%1: [%2]").arg(path, QFileInfo(path).fileName()),
                path);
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
    if (!file.open(QIODevice::ReadOnly) || !file.seek(16 * 2048)) {
        return QString();
    }
    const QByteArray pvd = file.read(72);
    if (pvd.size() < 72 || pvd.mid(1, 5) != "CD001") {
        return QString();
    }
    return QString::fromLatin1(pvd.mid(40, 32)).trimmed();
}

void TDvdCombo::BuildList() {
    clear();
    for (const QString& device : SystemDrives()) {
        if (!DiscReady(device)) {
            continue;
        }
        const QString label = VolumeID(device);
        if (FRomType == rtDvd) {
            // A DVD counts when its mount point (if any) holds the video folder; the label names the mount.
            const QString ifo = QStringLiteral("/media/") + label + QStringLiteral("/VIDEO_TS/VIDEO_TS.IFO");
            if (label.isEmpty() || !QFileInfo::exists(ifo)) {
                continue;
            }
        }
        addItem(style()->standardIcon(QStyle::SP_DriveCDIcon), QStringLiteral("%1: [%2]").arg(device, label), device);
    }
}

} // namespace quorvex::lumivane
