// A frame rate as numerator over denominator, part of the conversion option model.
#pragma once

#include "platform/TPersistent.h"

#include <cstdint>

namespace quorvex {

// Set when num x den (32-bit product) is not 0; 0/0 means "not set". Main thread only.
class TRational : public TPersistent {
public:
    TRational() = default;
    TRational(std::int32_t num, std::int32_t den) : Fnum(num), Fden(den) {}

    // Copies num, then den, from another TRational; any other source is refused by TPersistent.
    void Assign(const TPersistent& Source) override;

    std::int32_t num() const { return Fnum; }
    void Setnum(std::int32_t value) { Fnum = value; }
    std::int32_t den() const { return Fden; }
    void Setden(std::int32_t value) { Fden = value; }

    // num x den computed as a 32-bit product (wrapping), not 0.
    bool IsSet() const;
    // num / den in floating point (infinite or NaN when den is 0).
    double Value() const { return static_cast<double>(Fnum) / static_cast<double>(Fden); }

private:
    std::int32_t Fnum = 0;
    std::int32_t Fden = 0;
};

} // namespace quorvex
