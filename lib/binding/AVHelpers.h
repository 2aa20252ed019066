// Small helpers shared by the components: time texts, display rotation, delimited text, colours, errors.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct AVFrame;
struct AVStream;

namespace quorvex {

class TStringList;

// Seconds as text. Long form "HH:MM:SS.mmm" (milliseconds printed with at least two digits); short form
// "HH:MM:SS" from one hour on, below that "M:S" unpadded (65 s give "1:5").
std::string GetTimeString(double seconds, bool shortForm);
// Whole seconds as "H:M:S", unpadded (3723 gives "1:2:3").
std::string GetTimeString(std::int64_t seconds);

// How far a clock text goes: whole seconds, or milliseconds after them.
enum TClockDigits { cdSeconds, cdMilliseconds };
// The text every application shows a time or a length in: "HH:MM:SS" or "HH:MM:SS.mmm", rounded to the last
// digit shown, the hours growing past two digits when needed. A time that is not known (negative, as the
// player's duration of a live source is, not finite, or beyond MaxClockSeconds) reads UnknownClockText.
std::string ClockText(double seconds, TClockDigits digits);
inline constexpr const char* UnknownClockText = "--:--:--";
inline constexpr double MaxClockSeconds = 99999.0 * 3600.0;

// Clockwise display rotation in degrees, in [-0.9, 359.1): the frame's display matrix, else the stream's,
// else 0. A degenerate matrix (no defined angle) counts as no rotation. Needs the libraries loaded.
double GetRotation(const AVFrame* frame, const AVStream* stream);

// Fills list from text cut at delimiter; double quotes group, doubled quotes stand for one. When strict is
// false, characters with codes 1 to 32 also separate items and are skipped around them.
void Split(char delimiter, const std::string& text, TStringList& list, bool strict);

// A class-library colour 0x00BBGGRR as 0x00RRGGBB.
constexpr std::uint32_t VclColor2CColor(std::uint32_t color) {
    return ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}

// Shows text to the user as an error and returns when it has been seen. Without a handler (set by the Qt
// layer to a modal message box with the caption "Error") the text goes to standard error.
void ErrorDlg(const std::string& text);
using TErrorDlgHandler = std::function<void(const std::string& caption, const std::string& text)>;
void SetErrorDlgHandler(TErrorDlgHandler handler);

} // namespace quorvex
