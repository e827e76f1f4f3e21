/*
 * Checks how samples are counted into 256 bins and how percentiles are read back from the counts.
 * Integer samples are binned by their code, floats by their place in the range given to the
 * constructor, and successive add calls accumulate.
 */
#include "format/HistogramBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

TEST(HistogramBuilder, IntegerCodesFallIntoTheirOwnBins) {
    HistogramBuilder h(-1.0f, 1.0f);
    const std::int8_t bytes[] = {-128, -128, 0, 127};
    h.add(bytes, 4);
    EXPECT_EQ(h.bins()[0], 2u);
    EXPECT_EQ(h.bins()[128], 1u);
    EXPECT_EQ(h.bins()[255], 1u);
    // An int16 bin spans 256 codes: (-32513 + 32768) / 256 gives 0, (-32512 + 32768) / 256 gives
    // 1.
    const std::int16_t words[] = {-32768, -32513, -32512, 32767};
    h.add(words, 4);
    EXPECT_EQ(h.bins()[0], 4u); // -32768 and -32513 share bin 0
    EXPECT_EQ(h.bins()[1], 1u); // -32512 starts bin 1
    EXPECT_EQ(h.bins()[255], 2u);
    EXPECT_EQ(h.total(), 8u);
}

TEST(HistogramBuilder, FloatsSplitTheRangeEvenly) {
    HistogramBuilder h(0.0f, 256.0f);
    const float values[] = {0.0f, 0.999f, 1.0f, 255.5f, 256.0f, -3.0f, 400.0f};
    h.add(values, 7);
    EXPECT_EQ(h.bins()[0], 3u); // 0, 0.999 and the clamped -3
    EXPECT_EQ(h.bins()[1], 1u);
    EXPECT_EQ(h.bins()[255], 3u); // 255.5, the maximum itself and the clamped 400
}

TEST(HistogramBuilder, AnEmptyRangePutsEverythingInTheFirstBin) {
    // A range of zero width leaves nothing to divide by, so bin 0 takes all samples.
    HistogramBuilder h(2.0f, 2.0f);
    const float values[] = {2.0f, 2.0f};
    h.add(values, 2);
    EXPECT_EQ(h.bins()[0], 2u);
}

TEST(HistogramBuilder, PercentilesInterpolateInsideBins) {
    std::array<std::uint32_t, 256> bins{};
    bins[0] = 50;
    bins[255] = 50;
    // 25 of the 100 samples is halfway through the 50 in bin 0, whose width is 2 / 256.
    EXPECT_DOUBLE_EQ(HistogramBuilder::percentile(bins, 25.0, -1.0, 1.0), -1.0 + 0.5 * 2.0 / 256);
    EXPECT_DOUBLE_EQ(HistogramBuilder::percentile(bins, 100.0, -1.0, 1.0), 1.0);
    // Without any counts the result is the lower end of the range.
    std::array<std::uint32_t, 256> none{};
    EXPECT_EQ(HistogramBuilder::percentile(none, 50.0, -1.0, 1.0), -1.0);
}

} // namespace
