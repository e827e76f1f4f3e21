#include "OivVolumeNodes/vv/vvRounding.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

namespace {

const float F_INF = std::numeric_limits<float>::infinity();
const float F_NAN = std::numeric_limits<float>::quiet_NaN();
const double D_INF = std::numeric_limits<double>::infinity();

struct CodeCase {
    float value;
    int low, high;
    int code;
};

const CodeCase CODE_CASES[] = {
    // ties go to the even neighbour, on both sides of zero
    {2.5f, -128, 127, 2},
    {3.5f, -128, 127, 4},
    {-2.5f, -128, 127, -2},
    {-3.5f, -128, 127, -4},
    {0.5f, -128, 127, 0},
    {-0.5f, -128, 127, 0},
    {127.5f, 0, 255, 128},
    // the nearest integer otherwise
    {2.4f, -128, 127, 2},
    {2.6f, -128, 127, 3},
    {-2.6f, -128, 127, -3},
    {-0.4f, -128, 127, 0},
    {0.49999997f, 0, 255, 0}, // the float just below one half
    {65534.5f, 0, 65535, 65534},
    // saturation at the bounds, before or after the rounding
    {-200.0f, -128, 127, -128},
    {127.4f, -128, 127, 127},
    {127.6f, -128, 127, 127},
    {-128.6f, -128, 127, -128},
    {1.0e6f, -32768, 32767, 32767},
    {1.0e30f, 0, 65535, 65535},
    {-1.0e30f, 0, 65535, 0},
    // NaN lies below every bound; the infinities saturate
    {F_NAN, -128, 127, -128},
    {F_INF, -128, 127, 127},
    {-F_INF, -32768, 32767, -32768},
};

struct HalfEvenCase {
    double value;
    double rounded;
};

const HalfEvenCase HALF_EVEN_CASES[] = {
    {-128.5, -128.0},      {127.5, 128.0},
    {-127.5, -128.0},      {254.5, 254.0},
    {-128.49999999, -128}, {0.4999999999, 0},
    {1.0e300, 1.0e300},    {4503599627370497.0, 4503599627370497.0},
    {-D_INF, -D_INF},
};

// The host application may leave any rounding mode set; every case holds under each.
template <class Check> void underEveryRoundingMode(Check check) {
    const int original = std::fegetround();
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        check(mode);
        std::fesetround(original);
    }
}

TEST(vvRounding, CodesRoundHalfToEvenAndSaturateInEveryMode) {
    underEveryRoundingMode([](int mode) {
        for (const CodeCase& c : CODE_CASES) {
            // volatile: the call must not be folded at compile time, in the default mode.
            volatile float value = c.value;
            const int code = vvRoundToCode(value, c.low, c.high);
            std::fesetround(FE_TONEAREST);
            EXPECT_EQ(code, c.code)
                << "value " << c.value << " in [" << c.low << ", " << c.high << "], mode " << mode;
            std::fesetround(mode);
        }
    });
}

TEST(vvRounding, DoublesRoundHalfToEvenInEveryMode) {
    underEveryRoundingMode([](int mode) {
        for (const HalfEvenCase& c : HALF_EVEN_CASES) {
            volatile double value = c.value;
            const double rounded = vvRoundHalfEven(value);
            std::fesetround(FE_TONEAREST);
            EXPECT_EQ(rounded, c.rounded) << "value " << c.value << ", mode " << mode;
            std::fesetround(mode);
        }
        volatile double nan = std::numeric_limits<double>::quiet_NaN();
        EXPECT_TRUE(std::isnan(vvRoundHalfEven(nan)));
    });
}

// The integer form is the same rule as the double one for every mean of up to eight codes
// of either width: ties (x.5) go to the even neighbour on both sides of zero.
TEST(vvRounding, QuotientsRoundLikeTheirDoubleQuotient) {
    const struct {
        long long numerator, denominator, rounded;
    } cases[] = {{5, 2, 2},  {7, 2, 4},    {-5, 2, -2},  {-7, 2, -4},  {-1, 2, 0},
                 {1, 2, 0},  {-3, 8, 0},   {-4, 8, 0},   {-5, 8, -1},  {12, 8, 2},
                 {20, 8, 2}, {-12, 8, -2}, {-20, 8, -2}, {409, 6, 68}, {0, 7, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(vvRoundQuotientHalfEven(c.numerator, c.denominator), c.rounded)
            << c.numerator << " / " << c.denominator;
    std::size_t differ = 0;
    for (long long d = 1; d <= 8; ++d)
        for (long long n = -8 * 32768; n <= 8 * 32767; n += 1 + (n > -600 && n < 600 ? 0 : 6))
            differ += static_cast<double>(vvRoundQuotientHalfEven(n, d)) !=
                      vvRoundHalfEven(static_cast<double>(n) / static_cast<double>(d));
    EXPECT_EQ(differ, 0u);
}

} // namespace
