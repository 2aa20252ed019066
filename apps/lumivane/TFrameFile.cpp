/*
 * Shows a read-only file name beside a "..." button. The button opens a file chooser with the
 * filter given at construction and writes the chosen path into the field, while SetFileName and
 * FileName set and read the field directly.
 */
#include "TFrameFile.h"

#include "common/TExceptionGuard.h"
#include "common/TFileChooser.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace quorvex::lumivane {

TFrameFile::TFrameFile(QWidget* parent, const QString& objectName, const QString& vclFilter)
    : QWidget(parent), FFilter(vclFilter) {
    setObjectName(objectName);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    edtFile = new QLineEdit(this);
    edtFile->setObjectName(QStringLiteral("edtFile"));
    // Read-only, so the path changes only through the chooser or SetFileName.
    edtFile->setReadOnly(true);
    btnFile = new QPushButton(QStringLiteral("..."), this);
    btnFile->setObjectName(QStringLiteral("btnFile"));
    btnFile->setFixedWidth(28);
    layout->addWidget(edtFile, 1);
    layout->addWidget(btnFile);
    resize(320, 23);
    connect(btnFile, &QPushButton::clicked, this,
            [this] { app::TExceptionGuard::Run(this, [this] { btnFileClick(); }); });
}

QString TFrameFile::FileName() const {
    return edtFile->text();
}

void TFrameFile::SetFileName(const QString& value) {
    edtFile->setText(value);
}

void TFrameFile::btnFileClick() {
    const QString chosen = app::TFileChooser::Open(this, QStringLiteral("Open"), FFilter);
    // An empty result leaves the previous file name in place.
    if (!chosen.isEmpty()) {
        edtFile->setText(chosen);
    }
}

} // namespace quorvex::lumivane
