/*
 * Puts a backslash before each character of the given set and, at the option level, before blanks
 * at either end. Value applies the option level first and the graph level to its result, so the
 * graph parser's unescaping gives back exactly the option-level text.
 */
#include "TFilterText.h"

namespace quorvex::lumivane {

namespace {
QString EscapeChars(const QString& text, const QString& specials, bool edgeBlanks) {
    QString out;
    out.reserve(text.size() * 2);
    // Blanks at either end would be trimmed by the parser unless escaped.
    int first = 0;
    int last = static_cast<int>(text.size()) - 1;
    if (edgeBlanks) {
        while (first <= last && text[first].isSpace()) {
            ++first;
        }
        while (last >= first && text[last].isSpace()) {
            --last;
        }
    }
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool edge = edgeBlanks && (i < first || i > last) && c.isSpace();
        if (specials.contains(c) || edge) {
            out += QLatin1Char('\\');
        }
        out += c;
    }
    return out;
}
} // namespace

QString TFilterText::OptionLevel(const QString& text) {
    return EscapeChars(text, QStringLiteral("\\':"), true);
}

QString TFilterText::GraphLevel(const QString& text) {
    return EscapeChars(text, QStringLiteral("\\'[],;"), false);
}

QString TFilterText::Value(const QString& text) {
    return GraphLevel(OptionLevel(text));
}

} // namespace quorvex::lumivane
