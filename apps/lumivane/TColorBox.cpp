/*
 * Fills a combo box with 16 named colours, each with a 12x12 swatch icon and its 0x00BBGGRR value
 * as item data. Selected reads that data back, and Select finds an entry by its shown name.
 */
#include "TColorBox.h"

#include <QColor>
#include <QPixmap>

namespace quorvex::lumivane {

namespace {
struct TNamedColor {
    const char* name;
    std::uint32_t bgr;
};
constexpr TNamedColor kColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080},  {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
};
} // namespace

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent) {
    for (const TNamedColor& c : kColors) {
        QPixmap swatch(12, 12);
        // The low byte is red, then green, then blue: Maroon 0x000080 becomes QColor(128, 0, 0).
        swatch.fill(QColor(static_cast<int>(c.bgr & 0xFF), static_cast<int>((c.bgr >> 8) & 0xFF),
                           static_cast<int>((c.bgr >> 16) & 0xFF)));
        addItem(QIcon(swatch), QString::fromLatin1(c.name), static_cast<uint>(c.bgr));
    }
    setCurrentIndex(0);
}

std::uint32_t TColorBox::Selected() const {
    return currentData().toUInt();
}

bool TColorBox::Select(const QString& name) {
    const int i = findText(name);
    // findText matches the whole name, case-sensitively, under its default flags.
    if (i < 0) {
        return false;
    }
    setCurrentIndex(i);
    return true;
}

} // namespace quorvex::lumivane
