/*
 * Copies lines one at a time, in order, between quorvex::TStringList and QStringList, converting
 * each through std::string with Qt's UTF-8 conversions.
 */
#include "forms/FormText.h"

#include "platform/TStringList.h"

QStringList FormText::ToQt(const quorvex::TStringList& lines) {
    QStringList out;
    for (int i = 0; i < lines.Count(); ++i) {
        out << QString::fromStdString(lines[i]);
    }
    return out;
}

quorvex::TStringList FormText::ToList(const QStringList& lines) {
    quorvex::TStringList out;
    for (const QString& line : lines) {
        out.Add(line.toStdString());
    }
    return out;
}
