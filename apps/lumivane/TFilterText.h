// Texts inside FFmpeg filter descriptions. A value is read twice: first by the graph parser (which splits
// filters at , ; [ ] and takes \ and ' as escapes), then by the filter's option parser (which splits options
// at : and also takes \ and '). Value escapes for both, so any text (quotes, colons, commas, backslashes of
// Linux file names, line breaks) reaches the filter unchanged.
#pragma once

#include <QString>

namespace quorvex::lumivane {

class TFilterText {
public:
    // text escaped for the option parser, then for the graph parser.
    static QString Value(const QString& text);
    // Option-parser level only.
    static QString OptionLevel(const QString& text);
    // Graph-parser level only.
    static QString GraphLevel(const QString& text);
};

} // namespace quorvex::lumivane
