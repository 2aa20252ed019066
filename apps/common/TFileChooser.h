// File dialogs of the applications. Filters are given in the class library's form
// ("Name(*.a;*.b)|*.a;*.b|..."). Tests install a handler that answers instead of a dialog. GUI thread only.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace quorvex::app {

enum class TChooserMode { cmOpen, cmSave };

class TFileChooser {
public:
    using THandler = std::function<QString(TChooserMode mode, const QString& caption, const QString& filter)>;

    // The chosen file, or an empty text when the user cancelled.
    static QString Open(QWidget* parent, const QString& caption, const QString& vclFilter);
    // The chosen file (defaultSuffix, without its dot, added when the name has none), or empty.
    static QString Save(QWidget* parent, const QString& caption, const QString& vclFilter,
                        const QString& defaultSuffix);
    // Replaces the dialogs (the handler gets the Qt form of the filter); empty restores them. Returns the
    // previous handler.
    static THandler SetHandler(THandler handler);
    // "A(*.a)|*.a|B|*.b;*.c" as Qt's "A(*.a) (*.a);;B (*.b *.c)".
    static QString QtFilter(const QString& vclFilter);
};

} // namespace quorvex::app
