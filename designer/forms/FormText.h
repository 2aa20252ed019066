// Conversions between the library's text types and Qt's, for the form classes' properties.
#pragma once

#include <QStringList>

namespace quorvex {
class TStringList;
}

class FormText {
public:
    static QStringList ToQt(const quorvex::TStringList& lines);
    static quorvex::TStringList ToList(const QStringList& lines);
};
