// Local versions of FFmpeg's inline helpers, for code that does not include FFmpeg's headers. Same
// results as FFmpeg's macros and inline functions. Where FFmpeg's headers are included as well, their
// macros of the same names take over, with the same meaning.
#pragma once

#include <cmath>
#include <cstdint>

namespace quorvex {

// Error codes.
constexpr int AVERROR(int e) {
    return -e;
}
constexpr int AVUNERROR(int e) {
    return -e;
}
constexpr int MKTAG(int a, int b, int c, int d) {
    return static_cast<int>(static_cast<unsigned>(a) | (static_cast<unsigned>(b) << 8) |
                            (static_cast<unsigned>(c) << 16) | (static_cast<unsigned>(d) << 24));
}
constexpr int MAKEFOURCC(int a, int b, int c, int d) {
    return MKTAG(a, b, c, d);
}
constexpr int MKBETAG(int a, int b, int c, int d) {
    return MKTAG(d, c, b, a);
}
constexpr int QV_AVERROR_EOF = -MKTAG('E', 'O', 'F', ' ');

// Clipping and alignment.
template <class T> constexpr T av_clip(T a, T lo, T hi) {
    return a < lo ? lo : (a > hi ? hi : a);
}
constexpr std::uint8_t av_clip_uint8(int a) {
    return static_cast<std::uint8_t>(a < 0 ? 0 : (a > 255 ? 255 : a));
}
constexpr std::int16_t av_clip_int16(int a) {
    return static_cast<std::int16_t>(a < -32768 ? -32768 : (a > 32767 ? 32767 : a));
}
constexpr std::int32_t av_clip_int32(std::int64_t a) {
    return static_cast<std::int32_t>(a < INT32_MIN ? INT32_MIN : (a > INT32_MAX ? INT32_MAX : a));
}
// x rounded up to a multiple of a, a power of two.
constexpr std::int64_t FFALIGN(std::int64_t x, std::int64_t a) {
    return (x + a - 1) & ~(a - 1);
}

// Median of three; sign (-1 for x <= 0, else 1); minimum and maximum of three.
constexpr std::int64_t mid_pred(std::int64_t a, std::int64_t b, std::int64_t c) {
    if (a > b) {
        if (c > b) {
            if (c > a) {
                b = a;
            } else {
                b = c;
            }
        }
    } else {
        if (b > c) {
            if (c > a) {
                b = c;
            } else {
                b = a;
            }
        }
    }
    return b;
}
constexpr int FFSIGN(std::int64_t x) {
    return x > 0 ? 1 : -1;
}
constexpr std::int64_t FFMIN3(std::int64_t a, std::int64_t b, std::int64_t c) {
    std::int64_t m = a < b ? a : b;
    return m < c ? m : c;
}
constexpr std::int64_t FFMAX3(std::int64_t a, std::int64_t b, std::int64_t c) {
    std::int64_t m = a > b ? a : b;
    return m > c ? m : c;
}

// Fixed-point helpers: x scaled by 1024 and rounded; arithmetic right shift.
inline int fix(double x) {
    return static_cast<int>(std::trunc(x * 1024 + 0.5));
}
constexpr std::int64_t sar(std::int64_t a, int n) {
    return a >> n;
}

} // namespace quorvex
