/*
 * Lets the person pick a drive or CUE image in a TDvdCombo, probes it with a TAVProbe set to
 * FFmpeg's libcdio input, and fills two track combos from the probe's chapters. Picking an entry
 * runs OnCdSelect, which probes again and reselects the first track. Every track change reruns
 * actOkUpdate to gate OK. OK triggers actOk, whose actOkExecute turns the chosen range into
 * StartTime and EndTime from the same probe before accepting.
 */
#include "TFormCd.h"

#include "TDvdCombo.h"

#include "common/TExceptionGuard.h"
#include "common/TFileChooser.h"

#include "probe/TAVProbe.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace quorvex::lumivane {

TFormCd::TFormCd(QWidget* parent) : QDialog(parent), FProbe(std::make_unique<TAVProbe>(false)) {
    setObjectName(QStringLiteral("FormCd"));
    setWindowTitle(QStringLiteral("Open CD"));
    // Set once; every later SetFileName in OnCdSelect opens through this input format.
    FProbe->SetInputFormat("libcdio");
    auto* layout = new QVBoxLayout(this);
    auto* pnlDvd = new QWidget(this);
    pnlDvd->setObjectName(QStringLiteral("pnlDvd"));
    auto* grid = new QGridLayout(pnlDvd);
    grid->addWidget(new QLabel(QStringLiteral("Driver:"), pnlDvd), 0, 0);
    FCbbCd = new TDvdCombo(pnlDvd);
    FCbbCd->setMinimumWidth(250);
    FCbbCd->SetRomType(rtAudioCd);
    // No drive starts selected, so nothing is probed and both track lists stay empty until a pick.
    FCbbCd->setCurrentIndex(-1);
    grid->addWidget(FCbbCd, 0, 1);
    btnImage = new QPushButton(QStringLiteral("..."), pnlDvd);
    btnImage->setObjectName(QStringLiteral("btnImage"));
    btnImage->setToolTip(QStringLiteral("Disc image (CUE sheet)"));
    grid->addWidget(btnImage, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Track:"), pnlDvd), 1, 0);
    cbbChapter = new QComboBox(pnlDvd);
    cbbChapter->setObjectName(QStringLiteral("cbbChapter"));
    grid->addWidget(cbbChapter, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Through:"), pnlDvd), 2, 0);
    cbbThrough = new QComboBox(pnlDvd);
    cbbThrough->setObjectName(QStringLiteral("cbbThrough"));
    grid->addWidget(cbbThrough, 2, 1);
    layout->addWidget(pnlDvd);

    actOk = new QAction(QStringLiteral("Ok"), this);
    actOk->setObjectName(QStringLiteral("actOk"));
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnOk, &QPushButton::clicked, actOk, &QAction::trigger);
    // The button follows the action's enabled state whenever the action changes.
    connect(actOk, &QAction::changed, this, [this] { btnOk->setEnabled(actOk->isEnabled()); });
    connect(actOk, &QAction::triggered, this,
            [this] { app::TExceptionGuard::Run(this, [this] { actOkExecute(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbbChapter, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { actOkUpdate(); });
    connect(cbbThrough, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { actOkUpdate(); });
    connect(btnImage, &QPushButton::clicked, this, [this] {
        app::TExceptionGuard::Run(this, [this] {
            const QString image =
                app::TFileChooser::Open(this, QStringLiteral("Disc Image"),
                                        QStringLiteral("CUE Sheets(*.cue)|*.cue|All Files(*.*)|*"));
            if (!image.isEmpty()) {
                // AddImage selects the new entry and raises OnSelect, so the image is probed at
                // once.
                FCbbCd->AddImage(image);
            }
        });
    });
    FCbbCd->OnSelect = [this] { app::TExceptionGuard::Run(this, [this] { OnCdSelect(); }); };
    actOkUpdate();
}

// Defined here, where TAVProbe is a complete type, as the unique_ptr's deleter needs.
TFormCd::~TFormCd() = default;

QString TFormCd::CDDrive() const {
    return FCbbCd->Drive();
}

void TFormCd::OnCdSelect() {
    const int index = FCbbCd->currentIndex();
    // Both must match to skip: a path seen at a new index, or a new path at the old index, is
    // probed again.
    if (index == FCdIndex && FCbbCd->Drive() == FCdProbed) {
        return;
    }
    FCdIndex = index;
    FCdProbed = FCbbCd->Drive();
    cbbChapter->clear();
    cbbThrough->clear();
    // The probe is closed before its file name changes; when Active is false after reopening, both
    // track lists stay empty.
    FProbe->SetActive(false);
    FProbe->SetFileName(FCdProbed.toStdString());
    FProbe->SetActive(true);
    if (FProbe->Active()) {
        for (int i = 1; i <= FProbe->ChapterCount(); ++i) {
            // Items are numbered from 1, while their indices, passed to GetChapterStart and
            // GetChapterEnd, start at 0.
            cbbChapter->addItem(QString::number(i));
            cbbThrough->addItem(QString::number(i));
        }
    }
    cbbChapter->setCurrentIndex(cbbChapter->count() > 0 ? 0 : -1);
    cbbThrough->setCurrentIndex(cbbThrough->count() > 0 ? 0 : -1);
    actOkUpdate();
}

void TFormCd::actOkUpdate() {
    // For example, track index 2 through 1, or no track (-1), leaves OK disabled; 2 through 2
    // enables it.
    actOk->setEnabled(cbbChapter->currentIndex() >= 0 &&
                      cbbThrough->currentIndex() >= cbbChapter->currentIndex());
    btnOk->setEnabled(actOk->isEnabled());
}

void TFormCd::actOkExecute() {
    // Checked again when run, so the action does nothing when the combos no longer hold a valid
    // range.
    actOkUpdate();
    if (!actOk->isEnabled()) {
        return;
    }
    FStartTime = FProbe->GetChapterStart(cbbChapter->currentIndex());
    FEndTime = FProbe->GetChapterEnd(cbbThrough->currentIndex());
    // Keep clear of the last sectors of the disc.
    const auto disc = static_cast<std::int64_t>(FProbe->Duration() * 1000000.0);
    if (disc > 0) {
        // Duration is scaled by a million to µs, so 3000.0 gives 3,000,000,000. The end is capped
        // at that minus kEndGuardUs (3,000,000/75 + 1 = 40,001), so at 2,999,959,999; a zero or
        // negative duration leaves the chapter end as it is.
        FEndTime = std::min(FEndTime, disc - kEndGuardUs);
    }
    // A cap that falls before the start still leaves a range of zero length, never a negative one.
    FEndTime = std::max(FEndTime, FStartTime);
    accept();
}

} // namespace quorvex::lumivane
