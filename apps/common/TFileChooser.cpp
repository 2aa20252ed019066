/*
 * Translates the library-style filter into Qt's form, then asks either the installed handler or a
 * QFileDialog for a file name. Save also appends the default suffix. The handler lives in one
 * function-local static, so SetHandler changes every later Open and Save.
 */
#include "common/TFileChooser.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include <utility>

namespace quorvex::app {

namespace {
TFileChooser::THandler& CurrentHandler() {
    static TFileChooser::THandler handler;
    return handler;
}
} // namespace

QString TFileChooser::QtFilter(const QString& vclFilter) {
    const QStringList parts = vclFilter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts are read two at a time as name and patterns, and a trailing name without patterns is
    // dropped. For example "B|*.b;*.c" gives "B (*.b *.c)", and an empty filter gives an empty
    // text.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << parts[i].trimmed() + QStringLiteral(" (") + patterns.trimmed() + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

QString TFileChooser::Open(QWidget* parent, const QString& caption, const QString& vclFilter) {
    const QString filter = QtFilter(vclFilter);
    // The handler is copied before the call, so a handler that calls SetHandler keeps running to
    // its end.
    if (const THandler handler = CurrentHandler()) {
        return handler(TChooserMode::cmOpen, caption, filter);
    }
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

QString TFileChooser::Save(QWidget* parent, const QString& caption, const QString& vclFilter,
                           const QString& defaultSuffix) {
    const QString filter = QtFilter(vclFilter);
    QString chosen;
    if (const THandler handler = CurrentHandler()) {
        chosen = handler(TChooserMode::cmSave, caption, filter);
    } else {
        chosen = QFileDialog::getSaveFileName(parent, caption, QString(), filter);
    }
    // A suffix is added only to a non-empty choice that has none: "clip" with "mp4" becomes
    // "clip.mp4", while "clip.mkv" stays as it is.
    if (!chosen.isEmpty() && !defaultSuffix.isEmpty() && QFileInfo(chosen).suffix().isEmpty()) {
        chosen += QLatin1Char('.') + defaultSuffix;
    }
    return chosen;
}

TFileChooser::THandler TFileChooser::SetHandler(THandler handler) {
    // std::exchange stores the new handler and hands back the old one, so a test can put it back
    // afterwards.
    return std::exchange(CurrentHandler(), std::move(handler));
}

} // namespace quorvex::app
