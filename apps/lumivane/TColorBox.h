// A pick-only list of the 16 standard colours with their plain names (Black, Maroon, ..., White).
#pragma once

#include <QComboBox>

#include <cstdint>

namespace quorvex::lumivane {

class TColorBox : public QComboBox {
public:
    explicit TColorBox(QWidget* parent);

    // The selected colour as 0x00BBGGRR (the class library's colour value).
    std::uint32_t Selected() const;
    QString SelectedName() const { return currentText(); }
    // Selects the entry with this plain name; false when there is none.
    bool Select(const QString& name);
};

} // namespace quorvex::lumivane
