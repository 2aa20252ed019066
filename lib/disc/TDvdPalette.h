// The 16-colour subpicture palette of a DVD title's program chain, in RGB: what FFmpeg's DVD subtitle
// decoder needs to draw a title's subpictures in their own colours (the colours are not in the packets).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quorvex {

class TDvdPalette {
public:
    static constexpr int Size = 16;
    // Name of the DVD subtitle decoder's option that takes Text() (player Options, codec dictionaries).
    static constexpr const char* DecoderOption = "palette";

    TDvdPalette() = default;
    // AYCrCb holds the disc's entries, 0x00YYRRBB (luma, red and blue difference, studio range).
    explicit TDvdPalette(const std::uint32_t (&AYCrCb)[Size]);

    // One disc entry as 0xRRGGBB (BT.601, studio range expanded to full range, clamped).
    static std::uint32_t ToRgb(std::uint32_t AYCrCb);

    // Entry Index (0-based) as 0xRRGGBB; an index outside 0..15 throws Exception
    // "List index out of bounds (N)".
    std::uint32_t Colour(int Index) const;
    // The 16 entries as lower-case hex RRGGBB separated by commas, the decoder option's form.
    std::string Text() const;

private:
    std::array<std::uint32_t, Size> FRgb{};
};

} // namespace quorvex
