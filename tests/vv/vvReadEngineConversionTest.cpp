// Reads whose output type differs from the file's sample format: every fetched brick or
// column block is converted in place before it is scattered, with the reader's range.

#include "vvBrickedSeismicReaderTestVolume.h"

#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"
#include "OivVolumeNodes/vv/vvInfoHeader.h"
#include "OivVolumeNodes/vv/vvSampleConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace readertest;

namespace {

struct ConversionCase {
    int fileFormat;
    int outputFormat;
    bool converts; // whether the pair has a conversion at all
};

std::string formatName(int format) {
    switch (format) {
    case SAMPLE_INT8:
        return "Int8";
    case SAMPLE_UINT8:
        return "UInt8";
    case SAMPLE_INT16:
        return "Int16";
    case SAMPLE_UINT16:
        return "UInt16";
    case SAMPLE_FLOAT32:
        return "Float";
    default:
        return "Format" + std::to_string(format);
    }
}

constexpr float LO = -2.0f, HI = 3.0f;

constexpr int SIZE0 = 64, SIZE1 = 128, SIZE2 = 64;

// What the reads should deliver, sample by sample: the volume's stored samples put through
// the pair's conversion in one go, indexed (x * SIZE1 + y) * SIZE2 + z.
template <typename T> std::vector<T> expectedVolume(int fileFormat, int outputFormat) {
    const std::size_t count = std::size_t(SIZE0) * SIZE1 * SIZE2;
    const int bps = bytesPerSample(fileFormat);
    std::vector<unsigned char> buffer(count * 4);
    for (int x = 0; x < SIZE0; ++x)
        for (int y = 0; y < SIZE1; ++y)
            for (int z = 0; z < SIZE2; ++z)
                putSample(fileFormat, patternSample(fileFormat, 0, x, y, z),
                          &buffer[((std::size_t(x) * SIZE1 + y) * SIZE2 + z) * bps]);
    if (SampleConvertFn convert = vvSelectSampleConversion(fileFormat, outputFormat))
        convert(buffer.data(), static_cast<int>(count), LO, HI);
    std::vector<T> out(count);
    std::memcpy(out.data(), buffer.data(), count * sizeof(T));
    return out;
}

class ReadEngineConversionTest : public ::testing::TestWithParam<ConversionCase> {
protected:
    template <typename T> void checkBoxes() {
        const ConversionCase c = GetParam();
        const std::string name = dir.file("c.bvx");
        ASSERT_TRUE(writeFullVolume(name, c.fileFormat, SIZE0, SIZE1, SIZE2, LO, HI));
        const std::vector<T> want = expectedVolume<T>(c.fileFormat, c.outputFormat);
        const Box boxes[] = {
            {{0, 0, 0}, {64, 128, 64}}, // whole bricks
            {{5, 0, 0}, {1, 128, 64}},  // eight column blocks of each brick
            {{0, 70, 3}, {64, 1, 20}},  // eight blocks, one per block row
            {{9, 66, 0}, {1, 1, 64}},   // a single block
            {{30, 60, 10}, {9, 9, 9}},
        };
        for (bool traceOrder : {true, false}) {
            CountingReader r;
            ASSERT_TRUE(r.open(name, traceOrder));
            for (const Box& b : boxes) {
                std::vector<T> got(b.count());
                EXPECT_TRUE(r.reader.readSubVolume(c.outputFormat, b.origin, b.size, got.data()))
                    << b;
                EXPECT_EQ(r.reader.m_convert != nullptr, c.converts);
                EXPECT_EQ(r.reader.m_convert,
                          vvSelectSampleConversion(c.fileFormat, c.outputFormat));
                EXPECT_TRUE(boxMatches(got, b, traceOrder, [&](int x, int y, int z) {
                    return want[(std::size_t(x) * SIZE1 + y) * SIZE2 + z];
                }));
            }
        }
    }
    testsupport::TempDir dir;
};

TEST_P(ReadEngineConversionTest, DeliversConvertedSamples) {
    switch (GetParam().outputFormat) {
    case SAMPLE_INT8:
        checkBoxes<std::int8_t>();
        break;
    case SAMPLE_UINT8:
        checkBoxes<std::uint8_t>();
        break;
    case SAMPLE_INT16:
        checkBoxes<std::int16_t>();
        break;
    case SAMPLE_UINT16:
        checkBoxes<std::uint16_t>();
        break;
    default:
        checkBoxes<float>();
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, ReadEngineConversionTest,
    ::testing::Values(
        // The file's own type: no conversion.
        ConversionCase{SAMPLE_INT8, SAMPLE_INT8, false},
        ConversionCase{SAMPLE_UINT8, SAMPLE_UINT8, false},
        ConversionCase{SAMPLE_INT16, SAMPLE_INT16, false},
        ConversionCase{SAMPLE_UINT16, SAMPLE_UINT16, false},
        ConversionCase{SAMPLE_FLOAT32, SAMPLE_FLOAT32, false},
        // Same width, and widening (the conversion runs backwards within the part).
        ConversionCase{SAMPLE_INT8, SAMPLE_UINT8, true},
        ConversionCase{SAMPLE_UINT8, SAMPLE_INT8, true},
        ConversionCase{SAMPLE_INT8, SAMPLE_INT16, true},
        ConversionCase{SAMPLE_UINT8, SAMPLE_UINT16, true},
        ConversionCase{SAMPLE_INT8, SAMPLE_FLOAT32, true},
        ConversionCase{SAMPLE_UINT8, SAMPLE_FLOAT32, true},
        ConversionCase{SAMPLE_INT16, SAMPLE_FLOAT32, true},
        ConversionCase{SAMPLE_UINT16, SAMPLE_FLOAT32, true},
        ConversionCase{SAMPLE_INT16, SAMPLE_UINT16, true},
        // Narrowing.
        ConversionCase{SAMPLE_INT16, SAMPLE_INT8, true},
        ConversionCase{SAMPLE_FLOAT32, SAMPLE_INT8, true},
        ConversionCase{SAMPLE_FLOAT32, SAMPLE_UINT8, true},
        ConversionCase{SAMPLE_FLOAT32, SAMPLE_INT16, true},
        ConversionCase{SAMPLE_FLOAT32, SAMPLE_UINT16, true},
        // No entry in the table: the stored bits as they are.
        ConversionCase{SAMPLE_UINT16, SAMPLE_INT16, false}),
    [](const ::testing::TestParamInfo<ConversionCase>& i) {
        return formatName(i.param.fileFormat) + "As" + formatName(i.param.outputFormat);
    });

// Spot values, independent of the kernels: an 8-bit file read as float gives physical
// values, and a float file read as 16-bit gives codes of the range.
TEST(ReadEngineConversionValuesTest, PhysicalValuesAndCodes) {
    testsupport::TempDir dir;
    const std::string name8 = dir.file("i8.bvx"), nameF = dir.file("f.bvx");
    {
        BrickFileWriter w(name8, SAMPLE_INT8, 64, 64, 64);
        ASSERT_TRUE(w.brick(0, 0, 0, 0, [](int x, int, int) { return x == 0 ? -128 : 127; }));
        ASSERT_TRUE(w.liveMask(0, 0));
        ASSERT_TRUE(w.histogram(-1.0f, 1.0f));
    }
    {
        BrickFileWriter w(nameF, SAMPLE_FLOAT32, 64, 64, 64);
        ASSERT_TRUE(w.brick(0, 0, 0, 0, [](int x, int, int) { return x - 1.0; }));
        ASSERT_TRUE(w.liveMask(0, 0));
        ASSERT_TRUE(w.histogram(-1.0f, 1.0f));
    }
    vvBrickedSeismicReader reader(nullptr);
    vvBrickedSeismicInfo info;
    const int origin[3] = {0, 0, 0}, size[3] = {3, 1, 1};

    ASSERT_TRUE(reader.open(name8.c_str(), &info, false));
    float f[3];
    ASSERT_TRUE(reader.readSubVolumeFloat(origin, size, f));
    EXPECT_NEAR(f[0], -1.0f, 1e-6);
    EXPECT_NEAR(f[1], 1.0f, 1e-6);

    ASSERT_TRUE(reader.open(nameF.c_str(), &info, false));
    std::int16_t s[3];
    ASSERT_TRUE(reader.readSubVolumeInt16(origin, size, s)); // -1, 0, 1
    EXPECT_EQ(s[0], -32768);
    EXPECT_EQ(s[1], 0); // rint(32767.5) = 32768, minus 32768
    EXPECT_EQ(s[2], 32767);
}

// A constant brick of an 8-bit file holds the code of physical zero; read as float it
// comes out within one code step of 0.
TEST(ReadEngineConversionValuesTest, ConstantBrickReadAsFloatIsNearZero) {
    testsupport::TempDir dir;
    const std::string name = dir.file("c.bvx");
    {
        BrickFileWriter w(name, SAMPLE_INT8, 64, 64, 64);
        ASSERT_TRUE(w.constant(0, 0, 0));
        ASSERT_TRUE(w.liveMask(0, 0));
        ASSERT_TRUE(w.histogram(-3.0f, 1.0f));
    }
    vvBrickedSeismicReader reader(nullptr);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(reader.open(name.c_str(), &info, true));
    for (const Box& b : {Box{{0, 0, 0}, {64, 64, 64}}, Box{{4, 0, 0}, {1, 64, 64}}}) {
        std::vector<float> got(b.count(), 99.0f);
        ASSERT_TRUE(reader.readSubVolumeFloat(b.origin, b.size, got.data()));
        for (float v : got)
            ASSERT_NEAR(v, 0.0f, 4.0f / 255.0f);
    }
}

// The format dispatch is the typed reads' one home: each code reads what its typed read
// does, and a code that is no output type reads nothing and leaves the destination.
TEST(ReadEngineConversionValuesTest, FormatDispatchMatchesTheTypedReads) {
    testsupport::TempDir dir;
    const std::string name = dir.file("d.bvx");
    ASSERT_TRUE(writeFullVolume(name, SAMPLE_INT16, 70, 10, 64, LO, HI));
    vvBrickedSeismicReader reader(nullptr);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(reader.open(name.c_str(), &info, true));
    using TypedRead = bool (vvBrickedSeismicReader::*)(const int*, const int*, void*);
    const std::pair<int, TypedRead> typed[] = {
        {SAMPLE_INT8, &vvBrickedSeismicReader::readSubVolumeInt8},
        {SAMPLE_UINT8, &vvBrickedSeismicReader::readSubVolumeUInt8},
        {SAMPLE_INT16, &vvBrickedSeismicReader::readSubVolumeInt16},
        {SAMPLE_UINT16, &vvBrickedSeismicReader::readSubVolumeUInt16},
        {SAMPLE_FLOAT32, &vvBrickedSeismicReader::readSubVolumeFloat},
    };
    const Box b{{60, 2, 5}, {10, 3, 40}}; // across two bricks
    for (const auto& [format, read] : typed) {
        std::vector<unsigned char> want(b.count() * 4, 0xA5), got(b.count() * 4, 0xA5);
        ASSERT_TRUE((reader.*read)(b.origin, b.size, want.data())) << formatName(format);
        ASSERT_TRUE(reader.readSubVolume(format, b.origin, b.size, got.data()));
        EXPECT_EQ(got, want) << formatName(format);
    }
    for (int format : {-1, 4, 5, 7, 8, 255}) {
        std::vector<unsigned char> dest(b.count() * 4, 0xA5);
        const SampleConvertFn before = reader.m_convert;
        EXPECT_FALSE(reader.readSubVolume(format, b.origin, b.size, dest.data())) << format;
        EXPECT_EQ(reader.m_convert, before);
        EXPECT_EQ(dest, std::vector<unsigned char>(b.count() * 4, 0xA5)) << format;
    }
}

} // namespace

// Four-byte samples that nothing converts (code 7): as float their stored bits, the same in a
// whole brick and in a thin box read by column blocks; as a narrower type nothing at all,
// whatever the box, and the destination stays as it was.
TEST(ReadEngineConversionValuesTest, UnconvertedFourByteCodesReadOnlyAtTheirWidth) {
    testsupport::TempDir dir;
    const std::string name = dir.file("c7.bvx");
    {
        BrickFileWriter w(name, vvInfoHeader::NEW_HEADER_SAMPLE_FORMAT, 64, 64, 64);
        ASSERT_TRUE(
            w.brick(0, 0, 0, 0, [](int x, int y, int z) { return (x * 7 + y * 3 + z) % 251; }));
        ASSERT_TRUE(w.liveMask(0, 0));
        ASSERT_TRUE(w.histogram(-1.0f, 1.0f));
    }
    vvBrickedSeismicReader reader(nullptr);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(reader.open(name.c_str(), &info, true));
    const int origin[3] = {0, 0, 0}, whole[3] = {64, 64, 64};
    const int thinOrigin[3] = {5, 0, 0}, thin[3] = {1, 64, 64};
    std::vector<std::uint32_t> all(64 * 64 * 64), slab(64 * 64);
    ASSERT_TRUE(reader.readSubVolumeFloat(origin, whole, all.data()));
    ASSERT_TRUE(reader.readSubVolumeFloat(thinOrigin, thin, slab.data()));
    for (int y = 0; y < 64; ++y)
        for (int z = 0; z < 64; ++z)
            ASSERT_EQ(slab[std::size_t(y) * 64 + z], all[(std::size_t(5) * 64 + y) * 64 + z])
                << y << " " << z;
    for (int format : {SAMPLE_INT8, SAMPLE_UINT8, SAMPLE_INT16, SAMPLE_UINT16}) {
        for (const int* size : {whole, thin}) {
            const int* at = size == whole ? origin : thinOrigin;
            std::vector<std::uint8_t> dest(std::size_t(64) * 64 * 64 * 2, 0x5A);
            EXPECT_FALSE(reader.readSubVolume(format, at, size, dest.data())) << format;
            EXPECT_EQ(std::count(dest.begin(), dest.end(), 0x5A), std::ptrdiff_t(dest.size()));
            EXPECT_EQ(reader.report().bricksDelivered, 0u);
        }
    }
}
