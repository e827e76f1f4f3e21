#include "BvxTestSupport.h"

#include "format/BrickLayout.h"
#include "format/BvxLayout.h"
#include "format/DenseVolume.h"
#include "format/HistogramBuilder.h"
#include "format/LevelBuilder.h"
#include "format/SampleCodec.h"
#include "format/VolumeWriter.h"
#include "util/BvxError.h"

#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"
#include "OivVolumeNodes/vv/vvFile.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

using bvxtest::silentProgress;

// 70 x 90 x 100: partial edge bricks on every axis, two levels. A dead block covers the
// whole brick column (1, 1) and a dead trace sits inside column (0, 0).
struct SmallSurvey {
    SurveyGeometry geometry;
    DenseVolume volume{70, 90, 100};
    SmallSurvey() {
        geometry.size[0] = 70;
        geometry.size[1] = 90;
        geometry.size[2] = 100;
        geometry.firstInline = 10;
        geometry.firstCrossline = 20;
        geometry.crosslineStep = 2;
        for (int x = 0; x < 70; ++x)
            for (int y = 0; y < 90; ++y) {
                const bool live = !(x >= 64 && y >= 64) && !(x == 3 && y == 5);
                volume.setLive(x, y, live);
                if (!live)
                    continue;
                float* t = volume.trace(x, y);
                for (int z = 0; z < 100; ++z)
                    t[z] = z < 64 ? 0.0f : std::sin(0.1f * (x + 2 * y + 3 * z));
            }
    }
};

TEST(VolumeWriter, WritesEveryLevelAsTheLevelRuleSays) {
    testsupport::TempDir dir;
    const std::string path = dir.file("small.bvx");
    SmallSurvey s;
    const DenseVolume original = s.volume;
    VolumeWriter::Options options;
    options.sampleFormat = SAMPLE_INT16;
    const VolumeWriter::Summary summary =
        VolumeWriter(silentProgress()).write(path, s.geometry, s.volume, options);
    EXPECT_EQ(summary.levels, 2);
    EXPECT_NEAR(summary.lo, -1.0f, 0.01f);
    EXPECT_NEAR(summary.hi, 1.0f, 0.01f);
    EXPECT_EQ(summary.liveTraces, 70u * 90 - 6 * 26 - 1);

    const SampleCodec codec(SAMPLE_INT16, summary.lo, summary.hi);
    int dims[3];
    const std::vector<std::int16_t> level0 = bvxtest::readLevel<std::int16_t>(path, 0, dims);
    const std::vector<std::uint8_t> mask0 = bvxtest::readMask(path, 0);
    std::vector<std::int16_t> expected0(level0.size());
    for (int x = 0; x < 70; ++x)
        for (int y = 0; y < 90; ++y) {
            ASSERT_EQ(mask0[static_cast<std::size_t>(x) * 90 + y], original.isLive(x, y) ? 1 : 0);
            for (int z = 0; z < 100; ++z) {
                const std::size_t k = BrickLayout::denseIndex(dims, x, y, z);
                // The reader zeroes dead traces of level 0.
                expected0[k] =
                    original.isLive(x, y)
                        ? static_cast<std::int16_t>(codec.encode(original.trace(x, y)[z]))
                        : static_cast<std::int16_t>(0);
                ASSERT_EQ(level0[k], expected0[k]) << x << ", " << y << ", " << z;
                expected0[k] = original.isLive(x, y) ? expected0[k]
                                                     : static_cast<std::int16_t>(codec.fillCode());
            }
        }

    int coarse[3];
    const std::vector<std::int16_t> level1 = bvxtest::readLevel<std::int16_t>(path, 1, coarse);
    std::vector<std::int16_t> expected1(level1.size());
    std::vector<std::uint8_t> expectedMask1(static_cast<std::size_t>(coarse[0]) * coarse[1]);
    LevelBuilder::reduce(expected0.data(), mask0.data(), dims,
                         static_cast<std::int16_t>(codec.fillCode()), expected1.data(),
                         expectedMask1.data());
    EXPECT_EQ(level1, expected1);
    EXPECT_EQ(bvxtest::readMask(path, 1), expectedMask1);

    // The histogram counts live samples only.
    vvBrickedSeismicReader reader;
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(reader.open(path.c_str(), &info, true));
    float lo = 0, hi = 0;
    unsigned int bins[256];
    ASSERT_TRUE(reader.getHistogram(&lo, &hi, bins));
    std::uint64_t total = 0;
    for (unsigned int b : bins)
        total += b;
    EXPECT_EQ(total, summary.liveTraces * 100);
    EXPECT_EQ(info.m_size[1], 90);
    EXPECT_EQ(info.m_cornerAnnotation1[2], 20 + 89 * 2);
}

TEST(VolumeWriter, MarksOnlyFillBricksConstant) {
    testsupport::TempDir dir;
    const std::string path = dir.file("small.bvx");
    SmallSurvey s;
    VolumeWriter::Options options;
    options.sampleFormat = SAMPLE_FLOAT32;
    const VolumeWriter::Summary summary =
        VolumeWriter(silentProgress()).write(path, s.geometry, s.volume, options);
    // Level 0: the water layer bz = 0 of every column is zero, the dead column entirely.
    for (int bx = 0; bx < 2; ++bx)
        for (int by = 0; by < 2; ++by) {
            const bool dead = bx == 1 && by == 1;
            EXPECT_EQ(bvxtest::brickEntry(path, 0, bx, by, 0), BvxLayout::CONSTANT);
            EXPECT_EQ(bvxtest::brickEntry(path, 0, bx, by, 1) == BvxLayout::CONSTANT, dead);
            EXPECT_NE(bvxtest::maskEntry(path, 0, bx, by), BvxLayout::MISSING);
        }
    EXPECT_EQ(summary.constantBricks, 5u);
    EXPECT_NE(bvxtest::maskEntry(path, 1, 0, 0), BvxLayout::MISSING);
}

TEST(VolumeWriter, UniformBricksOtherThanTheFillAreWritten) {
    testsupport::TempDir dir;
    const std::string path = dir.file("uniform.bvx");
    SurveyGeometry g;
    g.size[0] = 8;
    g.size[1] = 8;
    g.size[2] = 8;
    DenseVolume volume(8, 8, 8);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            volume.setLive(x, y, true);
            std::fill(volume.trace(x, y), volume.trace(x, y) + 8, 2.5f);
        }
    VolumeWriter::Options options;
    options.sampleFormat = SAMPLE_FLOAT32;
    VolumeWriter(silentProgress()).write(path, g, volume, options);
    const std::uint64_t entry = bvxtest::brickEntry(path, 0, 0, 0, 0);
    EXPECT_NE(entry, BvxLayout::CONSTANT);
    EXPECT_NE(entry, BvxLayout::MISSING);
    int dims[3];
    EXPECT_EQ(bvxtest::readLevel<float>(path, 0, dims)[0], 2.5f);
}

TEST(VolumeWriter, GivenRangesClipAndEmptyRangesWiden) {
    SmallSurvey s;
    VolumeWriter::Options options;
    options.sampleFormat = SAMPLE_INT8;
    float lo = 0, hi = 0;
    VolumeWriter::chooseRange(s.volume, options, &lo, &hi);
    EXPECT_NEAR(lo, -1.0f, 0.01f);
    EXPECT_NEAR(hi, 1.0f, 0.01f);
    options.hasRange = true;
    options.lo = -0.5f;
    options.hi = 0.5f;
    VolumeWriter::chooseRange(s.volume, options, &lo, &hi);
    EXPECT_EQ(lo, -0.5f);
    options.lo = 1.0f;
    options.hi = 1.0f;
    EXPECT_THROW(VolumeWriter::chooseRange(s.volume, options, &lo, &hi), BvxError);

    DenseVolume dead(2, 2, 2);
    VolumeWriter::Options none;
    none.sampleFormat = SAMPLE_INT16;
    VolumeWriter::chooseRange(dead, none, &lo, &hi);
    EXPECT_LT(lo, hi);
}

TEST(VolumeWriter, AFailedWriteLeavesNoFileBehind) {
    testsupport::TempDir dir;
    const std::string path = dir.file("missing-dir/out.bvx");
    SmallSurvey s;
    VolumeWriter::Options options;
    EXPECT_THROW(VolumeWriter(silentProgress()).write(path, s.geometry, s.volume, options),
                 BvxError);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(VolumeWriter, ReplacesAnExistingFileAndLeavesNoTemporary) {
    testsupport::TempDir dir;
    const std::string path = dir.file("out.bvx");
    testsupport::writeAll(path, {1, 2, 3});
    SmallSurvey s;
    VolumeWriter::Options options;
    VolumeWriter(silentProgress()).write(path, s.geometry, s.volume, options);
    EXPECT_TRUE(BvxLayout(path).writtenByBvx());
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

} // namespace
