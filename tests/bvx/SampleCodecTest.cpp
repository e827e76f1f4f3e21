/*
 * Pins the mapping between float samples and stored integer codes. The fill cases check which code
 * stands for physical zero over different ranges. expectSameAsLibrary runs the codec and the
 * library's bulk conversions side by side, from random floats to codes and then from every code
 * back to a float, and demands equal results. The remaining tests fix the end codes, saturation,
 * the exact code round trip that export needs, and the format names.
 */
#include "format/SampleCodec.h"

#include "OivVolumeNodes/vv/vvSampleConvert.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct FillCase {
    int format;
    float lo;
    float hi;
    int expected;
};

class SampleCodecFill : public ::testing::TestWithParam<FillCase> {};

// The code of physical zero, as the reader derives it for constant bricks.
TEST_P(SampleCodecFill, IsTheReadersFillValue) {
    const FillCase c = GetParam();
    EXPECT_EQ(SampleCodec(c.format, c.lo, c.hi).fillCode(), c.expected);
}

// The int16 range -1 to 3 shows the arithmetic: zero lies a quarter of the way up, and 0.25 *
// 65535 - 32768 = -16384.25, which rounds to -16384.
INSTANTIATE_TEST_SUITE_P(
    Ranges, SampleCodecFill,
    ::testing::Values(FillCase{SAMPLE_INT8, -1.0f, 1.0f, 0},      // rint(-0.5) = 0
                      FillCase{SAMPLE_INT8, 0.0f, 10.0f, -128},   // zero is the minimum
                      FillCase{SAMPLE_INT8, -10.0f, -1.0f, 127},  // zero lies above the range
                      FillCase{SAMPLE_INT8, 3.0f, 3.0f, -128},    // empty range
                      FillCase{SAMPLE_INT16, -100.0f, 100.0f, 0}, // rint(-0.5) = 0
                      FillCase{SAMPLE_INT16, -1.0f, 3.0f, -16384},
                      FillCase{SAMPLE_FLOAT32, -5.0f, 5.0f, 0},
                      FillCase{SAMPLE_UINT8, -5.0f, 5.0f, 0}));

// Encoding and decoding must be the library's own arithmetic, or files written by the tool
// would read back as other codes.
template <class Code>
void expectSameAsLibrary(int format, float lo, float hi, SampleConvertFn encode,
                         SampleConvertFn decode) {
    const SampleCodec codec(format, lo, hi);
    std::mt19937 rng(7);
    // Values reach a tenth of the width past each end, so clamping is compared too. For -1.7 to
    // 2.3 that means about -2.1 to 2.7. The fixed seed keeps failures repeatable.
    std::uniform_real_distribution<float> dist(lo - (hi - lo) * 0.1f, hi + (hi - lo) * 0.1f);
    std::vector<float> values(4096);
    for (float& v : values)
        v = dist(rng);
    // The edge cases replace the first four random values: both ends, zero and NaN.
    values[0] = lo;
    values[1] = hi;
    values[2] = 0.0f;
    values[3] = NAN;
    std::vector<float> buffer = values;
    // The library converts in place, so the codes land packed at the front of the float buffer and
    // the originals must stay in values.
    encode(buffer.data(), static_cast<int>(buffer.size()), lo, hi);
    const Code* codes = reinterpret_cast<const Code*>(buffer.data());
    for (std::size_t k = 0; k < values.size(); ++k)
        ASSERT_EQ(codec.encode(values[k]), codes[k]) << "value " << values[k];

    std::vector<Code> all;
    // The counter is an int because a Code counter would overflow at the highest code and the loop
    // would not end properly.
    for (int c = codec.lowestCode(); c <= codec.highestCode(); ++c)
        all.push_back(static_cast<Code>(c));
    // Sized in floats, since decoding widens the packed codes within the same buffer.
    std::vector<float> decoded(all.size());
    std::copy(all.begin(), all.end(), reinterpret_cast<Code*>(decoded.data()));
    decode(decoded.data(), static_cast<int>(all.size()), lo, hi);
    for (std::size_t k = 0; k < all.size(); ++k)
        ASSERT_EQ(codec.decode(all[k]), decoded[k]) << "code " << +all[k];
}

TEST(SampleCodec, Int16MatchesTheLibrarysConversions) {
    expectSameAsLibrary<std::int16_t>(SAMPLE_INT16, -1.7f, 2.3f, vvConvertFloatToInt16,
                                      vvConvertInt16ToFloat);
    // Floats near 1000 are 1/16384 apart, so this range holds only 8193 of them for 65536 codes,
    // and many codes share one decoded value.
    expectSameAsLibrary<std::int16_t>(SAMPLE_INT16, 1000.0f, 1000.5f, vvConvertFloatToInt16,
                                      vvConvertInt16ToFloat);
}

TEST(SampleCodec, Int8MatchesTheLibrarysConversions) {
    expectSameAsLibrary<std::int8_t>(SAMPLE_INT8, -1.0f, 1.0f, vvConvertFloatToInt8,
                                     vvConvertInt8ToFloat);
    expectSameAsLibrary<std::int8_t>(SAMPLE_INT8, -0.3f, 12.0f, vvConvertFloatToInt8,
                                     vvConvertInt8ToFloat);
}

TEST(SampleCodec, EncodingSaturatesAndMapsTheRangeOntoTheCodes) {
    const SampleCodec codec(SAMPLE_INT16, -1.0f, 1.0f);
    EXPECT_EQ(codec.encode(-1.0f), -32768);
    EXPECT_EQ(codec.encode(1.0f), 32767);
    EXPECT_EQ(codec.encode(-7.0f), -32768);
    EXPECT_EQ(codec.encode(7.0f), 32767);
    // NaN has no place in the range and takes the lowest code.
    EXPECT_EQ(codec.encode(NAN), -32768);
    EXPECT_EQ(codec.decode(-32768), -1.0f);
}

TEST(SampleCodec, SymmetricInt16RangesSurviveFloatSamples) {
    // What export relies on: every code decodes to a float that encodes back to it.
    const SampleCodec codec(SAMPLE_INT16, -3.25f, 2.75f);
    // One code step is 6 / 65535, about 9.2e-5, while floats near 3.25 are about 2.4e-7 apart, so
    // neighbouring codes stay distinct.
    for (int c = -32768; c <= 32767; ++c)
        ASSERT_EQ(codec.encode(codec.decode(c)), c);
}

TEST(SampleCodec, FormatNames) {
    EXPECT_EQ(SampleCodec::parseFormat("int8"), SAMPLE_INT8);
    EXPECT_EQ(SampleCodec::parseFormat("int16"), SAMPLE_INT16);
    EXPECT_EQ(SampleCodec::parseFormat("float"), SAMPLE_FLOAT32);
    EXPECT_EQ(SampleCodec::parseFormat("double"), -1);
    EXPECT_TRUE(SampleCodec::isWritable(SAMPLE_INT8));
    EXPECT_FALSE(SampleCodec::isWritable(SAMPLE_UINT16));
    EXPECT_EQ(SampleCodec::bytesPerSampleOf(SAMPLE_INT16), 2);
    EXPECT_EQ(SampleCodec::bytesPerSampleOf(SAMPLE_FLOAT32), 4);
}

} // namespace
