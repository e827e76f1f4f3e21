#include "OivVolumeNodes/vv/vvFillValue.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <gtest/gtest.h>

namespace {

struct FillCase {
    int format;
    float lo;
    float hi;
    float expected;
};

class vvFillValueOf : public ::testing::TestWithParam<FillCase> {};

// The code of physical zero for signed formats, 0 for the others.
TEST_P(vvFillValueOf, TheRange) {
    const FillCase c = GetParam();
    EXPECT_EQ(vvFillValue(c.format, c.lo, c.hi), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, vvFillValueOf,
    ::testing::Values(FillCase{SAMPLE_INT8, -1.0f, 1.0f, 0.0f},      // rint(-0.5) = 0
                      FillCase{SAMPLE_INT8, 0.0f, 10.0f, -128.0f},   // zero is the minimum
                      FillCase{SAMPLE_INT8, -10.0f, -1.0f, 127.0f},  // zero lies above the range
                      FillCase{SAMPLE_INT8, 3.0f, 3.0f, -128.0f},    // empty range
                      FillCase{SAMPLE_INT16, -100.0f, 100.0f, 0.0f}, // rint(-0.5) = 0
                      FillCase{SAMPLE_INT16, -1.0f, 3.0f, -16384.0f},
                      FillCase{SAMPLE_FLOAT32, -5.0f, 5.0f, 0.0f},
                      FillCase{SAMPLE_UINT8, -5.0f, 5.0f, 0.0f}));

} // namespace
