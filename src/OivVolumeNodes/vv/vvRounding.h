#pragma once

#include <cmath>

// The library's one rounding rule. Wherever a value becomes an integer (a storage code, a
// fill value, the test of a range against a code range) it is rounded to the nearest integer
// with ties to even, and a code is then saturated at its range. The rounding does not depend
// on the floating-point rounding mode: a host application may leave any mode set, and a
// value never moves by a whole code because of it. (The arithmetic before the rounding -
// products narrowed to float - is ordinary IEEE arithmetic; the library never changes the
// mode.) Nothing here calls rint, nearbyint or adds a 1.5 * 2^23 constant, which all follow
// the mode.
//
// The functions have internal linkage: the conversion loops are built once per instruction
// set, and each build keeps its own copy.

// value rounded half to even and saturated at [low, high]; NaN gives low, the infinities
// saturate. low <= high, both with magnitude below 2^24. Free of branches, so loops that
// call it stay vectorisable.
static inline int vvRoundToCode(float value, int low, int high) {
    const float lowest = static_cast<float>(low);
    const float highest = static_cast<float>(high);
    float c = value > lowest ? value : lowest; // NaN fails the test
    c = c < highest ? c : highest;
    // Truncation and the fraction are both exact in any mode: |c| < 2^24.
    const int whole = static_cast<int>(c);
    const float fraction = c - static_cast<float>(whole);
    const int odd = whole & 1;
    const int up = static_cast<int>(fraction > 0.5f) | (static_cast<int>(fraction == 0.5f) & odd);
    const int down =
        static_cast<int>(fraction < -0.5f) | (static_cast<int>(fraction == -0.5f) & odd);
    return whole + up - down;
}

// value rounded half to even in double precision; NaN and the infinities come back as
// they are.
static inline double vvRoundHalfEven(double value) {
    // From 2^52 on every double is an integer already.
    if (!(std::fabs(value) < 4503599627370496.0)) {
        return value;
    }
    const double below = std::floor(value);
    const double fraction = value - below; // exact
    const bool odd = std::fmod(below, 2.0) != 0.0;
    return (fraction > 0.5 || (fraction == 0.5 && odd)) ? below + 1.0 : below;
}

// numerator / denominator (denominator > 0) rounded half to even, exactly, in integers: the
// rule above for a quotient of integers, such as the mean of codes that makes a coarser
// level's code.
static inline long long vvRoundQuotientHalfEven(long long numerator, long long denominator) {
    long long q = numerator / denominator;
    long long r = numerator % denominator;
    if (r < 0) { // floor, whatever the sign
        r += denominator;
        --q;
    }
    return q + static_cast<long long>(2 * r > denominator || (2 * r == denominator && (q & 1)));
}
