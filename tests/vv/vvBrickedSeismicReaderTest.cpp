// The reader's open, close and small operations: name keeping, the caller's record, the
// fill value of constant bricks, levels and the histogram.

#include "vvBrickedSeismicReaderTestVolume.h"

#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace readertest;

namespace {

class ReaderOpenTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
};

TEST_F(ReaderOpenTest, NewReaderIsClosedAndEmpty) {
    vvBrickedSeismicReader reader(nullptr);
    EXPECT_FALSE(reader.m_isOpen);
    EXPECT_EQ(reader.m_info, nullptr);
    EXPECT_EQ(reader.m_convert, nullptr);
    EXPECT_EQ(reader.m_level, 0);
    EXPECT_FALSE(reader.m_traceOrder);
    EXPECT_STREQ(reader.m_fileName, "");
    EXPECT_EQ(reader.getLevelCount(), 0);
    // The values 7 and 8 show that a refused getHistogram leaves the caller's variables alone;
    // zeros could not be told from a reset.
    float lo = 7.0f, hi = 8.0f;
    unsigned int bins[256] = {};
    EXPECT_FALSE(reader.getHistogram(&lo, &hi, bins));
    EXPECT_EQ(lo, 7.0f);
    EXPECT_EQ(hi, 8.0f);
    EXPECT_FALSE(reader.setLevel(0));
    reader.close(); // closed and holding no record: nothing to do
    EXPECT_FALSE(reader.m_isOpen);
}

TEST_F(ReaderOpenTest, OpensAndCopiesTheDescription) {
    const std::string name = dir.file("v.bvx");
    ASSERT_TRUE(writeFullVolume(name, SAMPLE_INT16, 64, 128, 64, -100.0f, 100.0f));

    vvBrickedSeismicReader reader(nullptr);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(reader.open(name.c_str(), &info, true));
    EXPECT_TRUE(reader.m_isOpen);
    EXPECT_TRUE(reader.m_traceOrder);
    EXPECT_EQ(std::string(reader.m_fileName), name);
    EXPECT_EQ(info.m_sampleFormat, SAMPLE_INT16);
    EXPECT_EQ(info.m_size[0], 64);
    EXPECT_EQ(info.m_size[1], 128);
    EXPECT_EQ(info.m_size[2], 64);
    EXPECT_EQ(info.m_increment[2], 4);
    EXPECT_EQ(info.m_minValue, -100.0);
    EXPECT_EQ(info.m_maxValue, 100.0);
    ASSERT_NE(reader.m_info, nullptr);
    EXPECT_NE(reader.m_info, &info);
    EXPECT_EQ(reader.m_info->m_size[1], 128);
    // The reader also keeps the range in two members of its own, which setValueRange can replace
    // later without touching the caller's record.
    EXPECT_EQ(reader.m_valueMin, -100.0f);
    EXPECT_EQ(reader.m_valueMax, 100.0f);
    EXPECT_EQ(reader.getLevelCount(), 2); // 1 x 2 x 1 bricks

    reader.close();
    EXPECT_FALSE(reader.m_isOpen);
    EXPECT_EQ(reader.m_info, nullptr);
    EXPECT_EQ(reader.getLevelCount(), 0);
    reader.close(); // twice is harmless
}

TEST_F(ReaderOpenTest, LongNameIsShortenedButOpenedWhole) {
    CountingFile file;
    vvBrickedSeismicReader reader(&file);
    std::string name = dir.path() + "/";
    // m_fileName has room for 259 characters and the terminator at index 259. A name of 300
    // overruns that, and the counting file shows which form of it was handed on.
    while (name.size() < 300)
        name += "n";
    vvBrickedSeismicInfo info;
    EXPECT_FALSE(reader.open(name.c_str(), &info, false)); // no such file
    ASSERT_EQ(file.openedNames.size(), 1u);
    EXPECT_EQ(file.openedNames[0], name);
    EXPECT_EQ(std::string(reader.m_fileName), name.substr(0, 259));
    EXPECT_EQ(reader.m_fileName[259], '\0');
}

TEST_F(ReaderOpenTest, MissingFileFailsButStillOverwritesTheCallersRecord) {
    vvBrickedSeismicReader reader(nullptr);
    vvBrickedSeismicInfo info;
    // Values other than zero go in first, so the zeros checked after the failed open show that the
    // reader reset the record. A caller cannot count on an old description surviving a failed
    // open.
    info.m_size[0] = 99;
    info.m_sampleFormat = 6;
    info.m_maxValue = 5.0;
    const std::string name = dir.file("missing.bvx");
    EXPECT_FALSE(reader.open(name.c_str(), &info, true));
    EXPECT_FALSE(reader.m_isOpen);
    EXPECT_EQ(info.m_size[0], 0);
    EXPECT_EQ(info.m_sampleFormat, 0);
    EXPECT_EQ(info.m_maxValue, 0.0);
    // Name and layout are taken even so; the record is held until the next open or close.
    EXPECT_EQ(std::string(reader.m_fileName), name);
    EXPECT_TRUE(reader.m_traceOrder);
    EXPECT_NE(reader.m_info, nullptr);
    EXPECT_EQ(reader.getLevelCount(), 0);
    EXPECT_FALSE(reader.setLevel(0));
    reader.close();
    EXPECT_EQ(reader.m_info, nullptr);
}

TEST_F(ReaderOpenTest, SecondOpenClosesTheFirst) {
    const std::string a = dir.file("a.bvx"), b = dir.file("b.bvx");
    ASSERT_TRUE(writeFullVolume(a, SAMPLE_INT8, 64, 64, 64, -1.0f, 1.0f));
    ASSERT_TRUE(writeFullVolume(b, SAMPLE_FLOAT32, 64, 64, 200, 0.0f, 10.0f));

    vvBrickedSeismicReader reader(nullptr);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(reader.open(a.c_str(), &info, false));
    // No close comes between the two opens, so open itself has to let go of the first file and its
    // levels.
    ASSERT_TRUE(reader.open(b.c_str(), &info, false));
    EXPECT_EQ(info.m_sampleFormat, SAMPLE_FLOAT32);
    EXPECT_EQ(info.m_size[2], 200);
    EXPECT_EQ(reader.getLevelCount(), 3); // 1 x 1 x 4 bricks

    // Reads come from the second file.
    const int origin[3] = {0, 0, 199}, size[3] = {1, 1, 1};
    float sample = 0.0f;
    // Sample 199 lies in the fourth brick along axis 2 (199 / 64 = 3), which the first file, 64
    // samples deep, does not have. The pattern there is 199 * 3 % 256 = 85, and 85 / 127.5 - 1 is
    // about -0.333. It arrives unscaled although the file's range is 0 .. 10, since float samples
    // are already physical values.
    ASSERT_TRUE(reader.readSubVolumeFloat(origin, size, &sample));
    EXPECT_EQ(sample, static_cast<float>(patternSample(SAMPLE_FLOAT32, 0, 0, 0, 199)));

    // A failed open after a good one leaves the reader closed.
    EXPECT_FALSE(reader.open(dir.file("none.bvx").c_str(), &info, false));
    EXPECT_FALSE(reader.m_isOpen);
    EXPECT_FALSE(reader.readSubVolumeFloat(origin, size, &sample));
}

// The format is a plain int so that a bare number such as 7 can be tried beside the named formats.
// The fill is a stored code held as float, not a physical value.
struct FillCase {
    int format;
    float minValue, maxValue;
    float fill;
};

class ReaderFillValueTest : public ::testing::TestWithParam<FillCase> {
protected:
    testsupport::TempDir dir;
};

TEST_P(ReaderFillValueTest, IsTheCodeOfPhysicalZero) {
    const FillCase c = GetParam();
    const std::string name = dir.file("f.bvx");
    {
        // The inner block destroys the writer before the reader opens the same file. No brick is
        // written: the range stored with the histogram is enough to work out the fill value.
        BrickFileWriter w(name, c.format, 64, 64, 64);
        ASSERT_TRUE(w.created());
        ASSERT_TRUE(w.histogram(c.minValue, c.maxValue));
    }
    vvBrickedSeismicReader reader(nullptr);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(reader.open(name.c_str(), &info, false));
    EXPECT_EQ(reader.m_store.m_fillValue, c.fill);
}

// For the signed formats the code is steps * (0 - min) / (max - min) + lowest, with 255 steps from
// -128 or 65535 steps from -32768, rounded to nearest and clamped. For -3 .. 1 in 8 bits that is
// 255 * 3 / 4 - 128 = 63.25, giving 63; for -2 .. -1 in 16 bits it is 98302, clamped to 32767. An
// empty range has no usable quotient, so the lowest code stands. The unsigned and float rows
// expect plain 0.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ReaderFillValueTest,
    ::testing::Values(
        // 255/2 * 1 - 128 = -0.5: ties go to the even neighbour
        FillCase{SAMPLE_INT8, -1.0f, 1.0f, 0.0f}, FillCase{SAMPLE_INT8, 0.0f, 10.0f, -128.0f},
        FillCase{SAMPLE_INT8, -10.0f, -1.0f, 127.0f},   // 155.3 clamped
        FillCase{SAMPLE_INT8, -3.0f, 1.0f, 63.0f},      // 63.25
        FillCase{SAMPLE_INT8, -1.0f, 2.0f, -43.0f},     // -43 exactly
        FillCase{SAMPLE_INT8, -1.0f, 3.0f, -64.0f},     // -64.25
        FillCase{SAMPLE_INT8, -2.0f, 1.0f, 42.0f},      // 42: 170 - 128
        FillCase{SAMPLE_INT8, 5.0f, 5.0f, -128.0f},     // empty range: lowest code
        FillCase{SAMPLE_INT8, 0.0f, 0.0f, -128.0f},     // 0/0
        FillCase{SAMPLE_INT16, -100.0f, 100.0f, 0.0f},  // -0.5 again
        FillCase{SAMPLE_INT16, -1.0f, 3.0f, -16384.0f}, // -16384.25
        FillCase{SAMPLE_INT16, 1.0f, 2.0f, -32768.0f},
        FillCase{SAMPLE_INT16, -2.0f, -1.0f, 32767.0f},
        FillCase{SAMPLE_INT16, 7.0f, 7.0f, -32768.0f},
        // Evaluated in double: float arithmetic would give 12094.
        FillCase{SAMPLE_INT16, -0.31f, 1.0f / 7.0f, 12093.0f},
        // -32647.4996 narrows to the float -32647.5, whose even neighbour is -32648.
        FillCase{SAMPLE_INT16, -0.01f, 38.0f / 7.0f, -32648.0f},
        FillCase{SAMPLE_UINT8, -1.0f, 1.0f, 0.0f}, FillCase{SAMPLE_UINT16, -1.0f, 1.0f, 0.0f},
        FillCase{SAMPLE_FLOAT32, -1.0f, 1.0f, 0.0f}, FillCase{7, -1.0f, 1.0f, 0.0f}));

TEST_F(ReaderOpenTest, SetLevelAcceptsOnlyTheFilesLevels) {
    const std::string name = dir.file("l.bvx");
    ASSERT_TRUE(writeFullVolume(name, SAMPLE_INT8, 256, 64, 64)); // 4 bricks: 3 levels
    vvBrickedSeismicReader reader(nullptr);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(reader.open(name.c_str(), &info, false));
    ASSERT_EQ(reader.getLevelCount(), 3);
    // Levels run from 0 to 2 here, the 4 bricks along axis 0 halving to 2 and then 1. The values 3
    // and -1 lie just outside, and a refused call must leave the chosen level as it was.
    EXPECT_TRUE(reader.setLevel(2));
    EXPECT_EQ(reader.m_level, 2);
    EXPECT_FALSE(reader.setLevel(3));
    EXPECT_FALSE(reader.setLevel(-1));
    EXPECT_EQ(reader.m_level, 2);
    EXPECT_TRUE(reader.setLevel(0));
    EXPECT_EQ(reader.m_level, 0);

    // The level survives close and reopen.
    ASSERT_TRUE(reader.setLevel(1));
    reader.close();
    // A closed reader has no levels, so even 0 is refused, yet m_level keeps the earlier choice
    // and the next open does not reset it. Code that reopens a reader and wants level 0 has to ask
    // for it.
    EXPECT_FALSE(reader.setLevel(0));
    EXPECT_EQ(reader.m_level, 1);
    ASSERT_TRUE(reader.open(name.c_str(), &info, false));
    EXPECT_EQ(reader.m_level, 1);
}

TEST_F(ReaderOpenTest, HistogramHandsOutTheMinimumFirst) {
    const std::string name = dir.file("h.bvx");
    {
        BrickFileWriter w(name, SAMPLE_INT8, 64, 64, 64);
        ASSERT_TRUE(w.histogram(-2.5f, 4.0f, 1000));
    }
    vvBrickedSeismicReader reader(nullptr);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(reader.open(name.c_str(), &info, false));
    float lo = 0.0f, hi = 0.0f;
    unsigned int bins[256] = {};
    ASSERT_TRUE(reader.getHistogram(&lo, &hi, bins));
    EXPECT_EQ(lo, -2.5f);
    EXPECT_EQ(hi, 4.0f);
    // The writer was given 1000 as the count of bin 0, and each later bin holds one more, so a
    // shifted or repeated bin shows.
    for (unsigned int i = 0; i < 256; ++i)
        ASSERT_EQ(bins[i], 1000 + i) << i;
}

// Conversions use the reader's range, which the caller may replace after open.
TEST_F(ReaderOpenTest, ReplacedValueRangeDrivesConversions) {
    const std::string name = dir.file("r.bvx");
    {
        BrickFileWriter w(name, SAMPLE_INT8, 64, 64, 64);
        // The first sample along axis 0 gets the lowest 8-bit code and the others the highest, so
        // the two samples read below sit at the two ends of the range.
        ASSERT_TRUE(w.brick(0, 0, 0, 0, [](int x, int, int) { return x == 0 ? -128 : 127; }));
        ASSERT_TRUE(w.liveMask(0, 0));
        ASSERT_TRUE(w.histogram(-1.0f, 1.0f));
    }
    vvBrickedSeismicReader reader(nullptr);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(reader.open(name.c_str(), &info, false));
    // This has to follow open, which sets both members from the file. Code -128 now becomes 0 and
    // code 127 becomes 255 * 255 / 255 = 255; the file's own range would have given -1 and 1.
    reader.setValueRange(0.0f, 255.0f);
    EXPECT_EQ(reader.m_valueMin, 0.0f);
    EXPECT_EQ(reader.m_valueMax, 255.0f);
    const int origin[3] = {0, 0, 0}, size[3] = {2, 1, 1};
    float got[2] = {};
    ASSERT_TRUE(reader.readSubVolumeFloat(origin, size, got));
    EXPECT_NEAR(got[0], 0.0f, 1e-3);
    EXPECT_NEAR(got[1], 255.0f, 1e-3);
    EXPECT_EQ(info.m_maxValue, 1.0); // the description keeps the file's range
}

// A reader that implements only the abstract operations shows the interface's own
// behaviour for the others.
class MinimalReader : public vvSeismicReaderInterface {
public:
    // The overrides do nothing and report failure or no levels, so the successes seen in the test
    // below come from the interface itself.
    void close() override {}
    bool readSubVolumeInt8(const int*, const int*, void*) override { return false; }
    bool readSubVolumeInt16(const int*, const int*, void*) override { return false; }
    bool readSubVolumeFloat(const int*, const int*, void*) override { return false; }
    int getLevelCount() override { return 0; }
};

TEST(ReaderInterfaceTest, DefaultOperations) {
    MinimalReader reader;
    vvBrickedSeismicInfo info;
    std::string name(300, 'x');
    EXPECT_TRUE(reader.open(name.c_str(), &info, true));
    EXPECT_EQ(std::string(reader.m_fileName), name.substr(0, 259));
    EXPECT_TRUE(reader.m_traceOrder);

    // Level 5 is accepted although getLevelCount answers 0; refusing levels is left to readers
    // such as vvBrickedSeismicReader.
    EXPECT_TRUE(reader.setLevel(5)); // the interface itself does not check
    EXPECT_EQ(reader.m_level, 5);

    const int origin[2] = {3, 4}, size[2] = {3, 2};
    unsigned char mask[8];
    std::memset(mask, 7, sizeof(mask));
    // A trace mask has only two axes, so the box holds 3 * 2 = 6 bytes. The default marks them
    // with 1, and the 7 left in byte 6 shows that it stops there.
    EXPECT_TRUE(reader.readTraceMask(origin, size, mask));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(mask[i], 1) << i;
    EXPECT_EQ(mask[6], 7);

    float lo = 1.0f, hi = 2.0f;
    unsigned int bins[256];
    bins[0] = 42;
    EXPECT_FALSE(reader.getHistogram(&lo, &hi, bins));
    EXPECT_EQ(lo, 1.0f);
    EXPECT_EQ(bins[0], 42u);
}

} // namespace
