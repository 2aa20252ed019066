/*
 * Implements rational comparison and arithmetic on TAVRational. Products and sums are formed in 64
 * bits and handed to av_reduce with INT_MAX as the bound, so results fit back into 32-bit terms.
 * Subtraction and division are rewritten as addition and multiplication.
 */
#include "binding/TAVRational.h"

#include "binding/EntryPoints.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cmath>

namespace quorvex {

static_assert(sizeof(TAVRational) == sizeof(AVRational) &&
                  offsetof(TAVRational, den) == offsetof(AVRational, den),
              "TAVRational must keep FFmpeg's layout");

namespace {

TAVRational reduced(std::int64_t num, std::int64_t den) {
    int n = 0;
    int d = 0;
    av_reduce(&n, &d, num, den, INT_MAX);
    return TAVRational{n, d};
}

} // namespace

int av_cmp_q(TAVRational a, TAVRational b) {
    // 0/0 is undefined and compares as INT_MIN against anything.
    if ((a.num == 0 && a.den == 0) || (b.num == 0 && b.den == 0)) {
        return INT_MIN;
    }
    // With non-negative denominators, a zero denominator is an infinity of the numerator's sign.
    std::int64_t an = a.den < 0 ? -static_cast<std::int64_t>(a.num) : a.num;
    std::int64_t ad = a.den < 0 ? -static_cast<std::int64_t>(a.den) : a.den;
    std::int64_t bn = b.den < 0 ? -static_cast<std::int64_t>(b.num) : b.num;
    std::int64_t bd = b.den < 0 ? -static_cast<std::int64_t>(b.den) : b.den;
    if (ad == 0 || bd == 0) {
        // Infinities are ranked by sign as ±2, against 0 for finite values: 1/0 against 5/3
        // compares 2 with 0 and gives 1.
        int sa = ad == 0 ? (an > 0 ? 2 : -2) : 0;
        int sb = bd == 0 ? (bn > 0 ? 2 : -2) : 0;
        if (sa == sb) {
            return 0;
        }
        if (sa != 0 && sb != 0) {
            return sa < sb ? -1 : 1;
        }
        return sa != 0 ? (sa > 0 ? 1 : -1) : (sb > 0 ? -1 : 1);
    }
    // Terms below 2^31 keep the cross products within 64 bits: 1/3 against 1/2 compares 2 with 3
    // and gives -1.
    std::int64_t lhs = an * bd;
    std::int64_t rhs = bn * ad;
    return lhs < rhs ? -1 : (lhs > rhs ? 1 : 0);
}

TAVRational av_mul_q(TAVRational b, TAVRational c) {
    return reduced(static_cast<std::int64_t>(b.num) * c.num, static_cast<std::int64_t>(b.den) * c.den);
}

TAVRational av_div_q(TAVRational b, TAVRational c) {
    return av_mul_q(b, TAVRational{c.den, c.num});
}

TAVRational av_add_q(TAVRational b, TAVRational c) {
    return reduced(static_cast<std::int64_t>(b.num) * c.den + static_cast<std::int64_t>(c.num) * b.den,
                   static_cast<std::int64_t>(b.den) * c.den);
}

TAVRational av_sub_q(TAVRational b, TAVRational c) {
    return av_add_q(b, TAVRational{-c.num, c.den});
}

TAVRational av_d2q(double d, int max) {
    if (std::isnan(d)) {
        return TAVRational{0, 0};
    }
    if (std::fabs(d) > INT_MAX + 3LL) {
        return TAVRational{d < 0 ? -1 : 1, 0};
    }
    int exponent = 0;
    std::frexp(d, &exponent);
    exponent = std::max(exponent - 1, 0);
    // The denominator scales d to about 2^61 before reduction: for 0.5 the exponent is 0 and den
    // is 2^61, so 2^60/2^61 reduces to 1/2.
    std::int64_t den = 1LL << (61 - exponent);
    int n = 0;
    int dd = 0;
    av_reduce(&n, &dd, std::llround(d * static_cast<double>(den)), den, max);
    // When the max bound squeezes a nonzero d to a zero term, the reduction is repeated with
    // INT_MAX as the bound.
    if ((!n || !dd) && d && max > 0 && max < INT_MAX) {
        av_reduce(&n, &dd, std::llround(d * static_cast<double>(den)), den, INT_MAX);
    }
    return TAVRational{n, dd};
}

} // namespace quorvex
