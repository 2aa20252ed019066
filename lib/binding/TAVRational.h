// A rational number with the layout of FFmpeg's AVRational, and FFmpeg's rational arithmetic on it.
#pragma once

#include <cstdint>

namespace quorvex {

struct TAVRational {
    std::int32_t num;
    std::int32_t den;
};

constexpr TAVRational NewAVRational(std::int32_t num, std::int32_t den) {
    return TAVRational{num, den};
}
constexpr TAVRational AV_TIME_BASE_Q{1, 1000000};

inline double av_q2d(TAVRational a) {
    return a.num / static_cast<double>(a.den);
}
// -1, 0 or 1 as a < b, a == b, a > b; INT32_MIN when either is 0/0.
int av_cmp_q(TAVRational a, TAVRational b);
constexpr TAVRational av_inv_q(TAVRational q) {
    return TAVRational{q.den, q.num};
}

// Sums, differences, products and quotients reduced with av_reduce to terms of at most 2^31-1; these
// call into FFmpeg and need the libraries loaded.
TAVRational av_add_q(TAVRational b, TAVRational c);
TAVRational av_sub_q(TAVRational b, TAVRational c);
TAVRational av_mul_q(TAVRational b, TAVRational c);
TAVRational av_div_q(TAVRational b, TAVRational c);
TAVRational av_d2q(double d, int max);

} // namespace quorvex
