/*
 * Lays out four tabs of video effects: standard transforms, a logo overlay, a text overlay and
 * subtitles. GetVideoFilters turns the checked ones into one FFmpeg filter description. The
 * standard effects, the text and the subtitles are appended in a fixed order to a list of filters.
 * An accepted logo splits that list in two, and the result becomes a labelled graph that overlays
 * the logo between the filters before it and those after it. Effects that need a file are skipped
 * unless the file exists, and free text and paths pass through TFilterText::Value before they
 * enter the description.
 */
#include "TFrameFilters.h"

#include "TColorBox.h"
#include "TFilterText.h"
#include "TFrameFile.h"

#include "common/TExceptionGuard.h"
#include "common/TFileChooser.h"

#include "binding/AVHelpers.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTabWidget>
#include <QVBoxLayout>

#include <climits>

namespace quorvex::lumivane {

namespace {
QCheckBox* MakeCheck(QWidget* parent, const char* name, const char* caption) {
    auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Defaults to the full int range, so coordinates and box sizes may be negative or large. The range
// is set before the value so the value is not first clamped to the spin box's default range;
// otherwise a start value of 100 could be cut down.
QSpinBox* MakeSpin(QWidget* parent, const char* name, int value, int min = INT_MIN, int max = INT_MAX,
                   int step = 1) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(min, max);
    spin->setSingleStep(step);
    spin->setValue(value);
    return spin;
}

// An empty path is rejected without asking the file system; a directory or a missing path fails
// isFile.
bool FileExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Keeps the low 24 bits as six lowercase hex digits, zero-padded: 0xFF8000 gives "ff8000" and
// 0x0000FF gives "0000ff".
QString Hex6(std::uint32_t rgb) {
    return QStringLiteral("%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// The family a font file provides (registered with Qt for the question), or its base name.
QString FontFamily(const QString& file) {
    // A negative id means Qt could not load the file. The font is removed again after the lookup,
    // so the query leaves the application's font list as it was.
    const int id = QFontDatabase::addApplicationFont(file);
    QString family;
    if (id >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) {
            family = families.first();
        }
        QFontDatabase::removeApplicationFont(id);
    }
    // Falls back to the file name without its last suffix, so "Sans.Bold.ttf" gives "Sans.Bold".
    return family.isEmpty() ? QFileInfo(file).completeBaseName() : family;
}
} // namespace

TFrameFilters::TFrameFilters(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FrameFilters"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pgcFilter = new QTabWidget(this);
    pgcFilter->setObjectName(QStringLiteral("pgcFilter"));
    outer->addWidget(pgcFilter);

    auto* standard = new QWidget(pgcFilter);
    {
        auto* grid = new QGridLayout(standard);
        chkVFlip = MakeCheck(standard, "chkVFlip", "Vertical Flip");
        chkHFlip = MakeCheck(standard, "chkHFlip", "Horizontal Flip");
        chkNegate = MakeCheck(standard, "chkNegate", "Negate");
        chkRotate = MakeCheck(standard, "chkRotate", "Rotate 60");
        chkDrawBox = MakeCheck(standard, "chkDrawBox", "Draw Box");
        grid->addWidget(chkVFlip, 0, 0);
        grid->addWidget(chkHFlip, 0, 1);
        grid->addWidget(chkNegate, 1, 0);
        grid->addWidget(chkRotate, 1, 1);
        grid->addWidget(chkDrawBox, 2, 0);
        edtX = MakeSpin(standard, "edtX", 0);
        edtY = MakeSpin(standard, "edtY", 0);
        edtWidth = MakeSpin(standard, "edtWidth", 0);
        edtHeight = MakeSpin(standard, "edtHeight", 0);
        boxColor = new TColorBox(standard);
        boxColor->setObjectName(QStringLiteral("boxColor"));
        const std::pair<const char*, QWidget*> fields[] = {
            {"X", edtX}, {"Y", edtY}, {"Width", edtWidth}, {"Height", edtHeight}, {"Color", boxColor}};
        // Rows 0 to 2 hold the check boxes, so the five labelled fields take rows 3 to 7.
        int row = 3;
        for (const auto& [label, field] : fields) {
            grid->addWidget(new QLabel(QString::fromLatin1(label), standard), row, 0);
            grid->addWidget(field, row++, 1);
        }
    }
    pgcFilter->addTab(standard, QStringLiteral("Standard"));

    auto* logo = new QWidget(pgcFilter);
    {
        auto* form = new QFormLayout(logo);
        chkWatermark = MakeCheck(logo, "chkWatermark", "Water Mark");
        form->addRow(chkWatermark);
        edtX2 = MakeSpin(logo, "edtX2", 100);
        edtY2 = MakeSpin(logo, "edtY2", 100);
        form->addRow(QStringLiteral("X"), edtX2);
        form->addRow(QStringLiteral("Y"), edtY2);
        auto* fileRow = new QHBoxLayout();
        edtWatermark = new QLineEdit(logo);
        edtWatermark->setObjectName(QStringLiteral("edtWatermark"));
        // Read-only: the logo path comes only from the "..." button's PNG chooser.
        edtWatermark->setReadOnly(true);
        btnFile = new QPushButton(QStringLiteral("..."), logo);
        btnFile->setObjectName(QStringLiteral("btnFile"));
        fileRow->addWidget(edtWatermark, 1);
        fileRow->addWidget(btnFile);
        form->addRow(QStringLiteral("File"), fileRow);
        connect(btnFile, &QPushButton::clicked, this,
                [this] { app::TExceptionGuard::Run(this, [this] { btnFileClick(); }); });
    }
    pgcFilter->addTab(logo, QStringLiteral("Overlay Logo"));

    auto* text = new QWidget(pgcFilter);
    {
        auto* form = new QFormLayout(text);
        chkOverlayText = MakeCheck(text, "chkOverlayText", "Overlay Text");
        form->addRow(chkOverlayText);
        mmoText = new QPlainTextEdit(text);
        mmoText->setObjectName(QStringLiteral("mmoText"));
        form->addRow(QStringLiteral("Text"), mmoText);
        auto* xy = new QHBoxLayout();
        edtX3 = MakeSpin(text, "edtX3", 100);
        edtY3 = MakeSpin(text, "edtY3", 100);
        xy->addWidget(edtX3);
        xy->addWidget(edtY3);
        form->addRow(QStringLiteral("X,Y"), xy);
        edtFont = new TFrameFile(text, QStringLiteral("edtFont"), QStringLiteral("Font File(*.ttf)|*.ttf"));
        form->addRow(QStringLiteral("Font File"), edtFont);
        cbbColor = new TColorBox(text);
        cbbColor->setObjectName(QStringLiteral("cbbColor"));
        cbbColor->Select(QStringLiteral("Yellow"));
        form->addRow(QStringLiteral("Font Color"), cbbColor);
        // Font size starts at 32 within 1 to 72, and the arrows move it by 16.
        edtSize = MakeSpin(text, "edtSize", 32, 1, 72, 16);
        form->addRow(QStringLiteral("Font Size"), edtSize);
    }
    pgcFilter->addTab(text, QStringLiteral("Overlay Text"));

    auto* subtitle = new QWidget(pgcFilter);
    {
        auto* form = new QFormLayout(subtitle);
        chkSubtitle = MakeCheck(subtitle, "chkSubtitle", "Subtitle");
        form->addRow(chkSubtitle);
        edtSubtitle =
            new TFrameFile(subtitle, QStringLiteral("edtSubtitle"),
                           QStringLiteral("SSA Files(*.ssa)|*.ssa|ASS Files(*.ass)|*.ass|SRT Files(*.srt)|"
                                          "*.srt|Other Subtitle Files(*.txt)|*.txt"));
        form->addRow(QStringLiteral("File"), edtSubtitle);
        edtSubFont =
            new TFrameFile(subtitle, QStringLiteral("edtSubFont"), QStringLiteral("Font File(*.ttf)|*.ttf"));
        form->addRow(QStringLiteral("Font File"), edtSubFont);
        cbbSubColor = new TColorBox(subtitle);
        cbbSubColor->setObjectName(QStringLiteral("cbbSubColor"));
        cbbSubColor->Select(QStringLiteral("Yellow"));
        form->addRow(QStringLiteral("Font Color"), cbbSubColor);
    }
    pgcFilter->addTab(subtitle, QStringLiteral("Subtitle"));
}

void TFrameFilters::btnFileClick() {
    const QString chosen =
        app::TFileChooser::Open(this, QStringLiteral("Open"), QStringLiteral("PNG Files(*.png)|*.png"));
    // An empty result leaves the current logo path unchanged.
    if (!chosen.isEmpty()) {
        edtWatermark->setText(chosen);
    }
}

// Reads every widget each time it is called and builds the description in one pass. Nothing is
// cached, so the result always matches the tabs' current state.
QString TFrameFilters::GetVideoFilters() const {
    // The chain before the logo and the chain after it; without a logo, all in one chain.
    QStringList before;
    QStringList after;
    bool watermark = false;
    // Points at the list that receives the next filter: before until the logo is accepted, then
    // after, so text and subtitles are drawn on top of the overlaid logo.
    QStringList* chain = &before;
    if (chkVFlip->isChecked()) {
        chain->append(QStringLiteral("vflip"));
    }
    if (chkHFlip->isChecked()) {
        chain->append(QStringLiteral("hflip"));
    }
    if (chkDrawBox->isChecked()) {
        chain->append(QStringLiteral("drawbox=%1:%2:%3:%4:%5")
                          .arg(edtX->value())
                          .arg(edtY->value())
                          .arg(edtWidth->value())
                          .arg(edtHeight->value())
                          .arg(boxColor->SelectedName()));
    }
    if (chkNegate->isChecked()) {
        chain->append(QStringLiteral("negate"));
    }
    if (chkRotate->isChecked()) {
        chain->append(QStringLiteral("rotate=PI/6"));
    }
    const QString logoFile = edtWatermark->text();
    // The logo counts only when it is checked and its file exists. Otherwise later filters stay in
    // before and the plain joined list is returned.
    if (chkWatermark->isChecked() && FileExists(logoFile)) {
        watermark = true;
        chain = &after;
    }
    const QString text = mmoText->toPlainText();
    if (chkOverlayText->isChecked() && !text.trimmed().isEmpty() && FileExists(edtFont->FileName())) {
        // A line break stays a real line break, which drawtext renders as one; no expansion of % sequences.
        QString lines = text;
        // Windows and old Mac line ends become \n, so "a\r\nb\rc" becomes "a\nb\nc". Replacing
        // \r\n first keeps each Windows line end from turning into two breaks.
        lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
        // The colour gets a trailing FF alpha byte: six digits from Hex6, such as ffff00, give
        // fontcolor=0xffff00FF.
        chain->append(QStringLiteral("drawtext=fontfile=%1:text=%2:expansion=none:x=%3:y=%4:fontsize=%5:"
                                     "fontcolor=0x%6FF:boxcolor=0x00000000")
                          .arg(TFilterText::Value(edtFont->FileName()), TFilterText::Value(lines))
                          .arg(edtX3->value())
                          .arg(edtY3->value())
                          .arg(edtSize->value())
                          .arg(Hex6(VclColor2CColor(cbbColor->Selected()))));
    }
    if (chkSubtitle->isChecked() && FileExists(edtSubFont->FileName()) &&
        FileExists(edtSubtitle->FileName())) {
        // The font's folder and its family name; the colour as ASS writes it (&HAABBGGRR, opaque).
        const QString font = edtSubFont->FileName();
        // Example: a family "Sans" and digits 00ffff give FontName=Sans,PrimaryColour=&H0000FFFF,
        // and that whole style is escaped once as force_style's value.
        const QString style = QStringLiteral("FontName=%1,PrimaryColour=&H00%2")
                                  .arg(FontFamily(font), Hex6(cbbSubColor->Selected()).toUpper());
        chain->append(QStringLiteral("subtitles=filename=%1:fontsdir=%2:force_style=%3")
                          .arg(TFilterText::Value(edtSubtitle->FileName()),
                               TFilterText::Value(QFileInfo(font).absolutePath()),
                               TFilterText::Value(style)));
    }
    // Without a logo the chain never switched lists, so after is empty and before holds every
    // chosen filter; nothing chosen gives an empty string.
    if (!watermark) {
        return before.join(QLatin1Char(','));
    }
    // One graph: the logo as a second source, overlaid on the chain's output.
    QString graph = QStringLiteral("movie=%1[wm];").arg(TFilterText::Value(logoFile));
    // With no filters before the logo, the input feeds the overlay directly as
    // [in][wm]overlay=X:Y. Otherwise the chain's output is labelled [main] and overlaid.
    if (before.isEmpty()) {
        graph += QStringLiteral("[in][wm]");
    } else {
        graph += QStringLiteral("[in]") + before.join(QLatin1Char(',')) + QStringLiteral("[main];[main][wm]");
    }
    graph += QStringLiteral("overlay=%1:%2").arg(edtX2->value()).arg(edtY2->value());
    // Filters chosen after the logo continue from the overlay's output. With vflip before the logo
    // and text after it, the graph reads
    // movie=…[wm];[in]vflip[main];[main][wm]overlay=100:100,drawtext=…[out].
    if (!after.isEmpty()) {
        graph += QLatin1Char(',') + after.join(QLatin1Char(','));
    }
    return graph + QStringLiteral("[out]");
}

} // namespace quorvex::lumivane
