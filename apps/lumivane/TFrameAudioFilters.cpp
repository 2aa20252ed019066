/*
 * Builds one Sox tab holding a volume check box with its level field and an echo check box with
 * four fields, and turns the checked effects into an FFmpeg audio filter string. Each field's text
 * passes through TFilterText::Value before it goes into the string. GetAudioFilters reads the
 * widgets each time it is called, so it reflects whatever is typed at that moment.
 */
#include "TFrameAudioFilters.h"

#include "TFilterText.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QStringList>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quorvex::lumivane {

namespace {
QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* text) {
    auto* edit = new QLineEdit(QString::fromLatin1(text), parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}
} // namespace

TFrameAudioFilters::TFrameAudioFilters(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FrameFilters"));
    auto* outer = new QVBoxLayout(this);
    // No margins, so the tab widget fills all the space the parent gives the frame.
    outer->setContentsMargins(0, 0, 0, 0);
    auto* pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pgcFilter"));
    outer->addWidget(pages);
    auto* page = new QWidget(pages);
    auto* form = new QFormLayout(page);
    chkVol = new QCheckBox(QStringLiteral("Volume"), page);
    chkVol->setObjectName(QStringLiteral("chkVol"));
    edtVolume = MakeEdit(page, "edtVolume", "0.5");
    form->addRow(chkVol, edtVolume);
    chkEcho = new QCheckBox(QStringLiteral("Echo"), page);
    chkEcho->setObjectName(QStringLiteral("chkEcho"));
    form->addRow(chkEcho);
    edtGainIn = MakeEdit(page, "edtGainIn", "0.8");
    edtGainOut = MakeEdit(page, "edtGainOut", "0.88");
    edtDelay = MakeEdit(page, "edtDelay", "60.0");
    edtDecay = MakeEdit(page, "edtDecay", "0.4");
    form->addRow(QStringLiteral("Gain in"), edtGainIn);
    form->addRow(QStringLiteral("Gain out"), edtGainOut);
    form->addRow(QStringLiteral("Delay"), edtDelay);
    form->addRow(QStringLiteral("Decay"), edtDecay);
    pages->addTab(page, QStringLiteral("Sox"));
}

// Volume always comes before echo, and an unchecked effect is left out. With neither checked the
// list is empty and the result is an empty string; with both checked, the two entries are joined
// by a single comma, volume= first.
QString TFrameAudioFilters::GetAudioFilters() const {
    QStringList items;
    if (chkVol->isChecked()) {
        items << QStringLiteral("volume=") + TFilterText::Value(edtVolume->text());
    }
    if (chkEcho->isChecked()) {
        // aecho takes the same four values as the echo effect: gains in and out, delay (ms), decay.
        items << QStringLiteral("aecho=%1:%2:%3:%4")
                     .arg(TFilterText::Value(edtGainIn->text()), TFilterText::Value(edtGainOut->text()),
                          TFilterText::Value(edtDelay->text()), TFilterText::Value(edtDecay->text()));
    }
    return items.join(QLatin1Char(','));
}

} // namespace quorvex::lumivane
