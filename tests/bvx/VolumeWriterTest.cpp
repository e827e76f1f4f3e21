/*
 * Tests VolumeWriter by writing small volumes whose codes can be worked out by hand and reading
 * the files back. A volume and a matching geometry go into write(), and the result is checked
 * through the bvxtest helpers, vvBrickedSeismicReader or vvFileChecker. The cases cover
 * quantization, coarser levels, trace masks, the histogram, constant bricks, the choice of value
 * range, and what a failed or successful write leaves in the directory.
 */
#include "BvxTestSupport.h"

#include "OivVolumeNodes/vv/vvFileChecker.h"
#include "format/DenseVolume.h"
#include "format/VolumeWriter.h"
#include "util/BvxError.h"

#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"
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
    vvSurveyGeometry geometry;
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
                // Dead are 6 x 26 = 156 traces in the far block and the single one at (3, 5).
                const bool live = !(x >= 64 && y >= 64) && !(x == 3 && y == 5);
                volume.setLive(x, y, live);
                if (!live)
                    continue;
                float* t = volume.trace(x, y);
                // Samples 0 to 63 fill brick layer 0 exactly, so that layer is all zero in every
                // column and the sine starts with layer 1.
                for (int z = 0; z < 100; ++z)
                    t[z] = z < 64 ? 0.0f : std::sin(0.1f * (x + 2 * y + 3 * z));
            }
    }
};

TEST(VolumeWriter, WritesEveryLevelAsTheLevelRuleSays) {
    // 66 inlines of one crossline and two samples: two bricks along axis 0, so two levels.
    // With the int8 range [-128, 127] a code is its value rounded (ties to even) and
    // clipped, and the fill code is 0.
    testsupport::TempDir dir;
    const std::string path = dir.file("line.bvx");
    vvSurveyGeometry g;
    g.size[0] = 66;
    g.size[1] = 1;
    g.size[2] = 2;
    g.firstCrossline = 20;
    DenseVolume volume(66, 1, 2);
    for (int x = 0; x < 66; ++x) {
        // Inline 5 shares a coarse inline with the live 4, while 6 and 7 make up a whole one, so
        // level 1 meets a half dead and a fully dead pair.
        volume.setLive(x, 0, x < 5 || x > 7);
        // Dead traces get values too, so that a leak would show: inline 5 holds 5 and 6, which
        // must reach neither the coarse mean nor the histogram.
        volume.trace(x, 0)[0] = static_cast<float>(x);
        volume.trace(x, 0)[1] = static_cast<float>(x + 1);
    }
    volume.trace(10, 0)[0] = 10.5f;  // code 10
    volume.trace(10, 0)[1] = 11.5f;  // code 12
    volume.trace(65, 0)[1] = 300.0f; // clipped to 127
    VolumeWriter::Options options;
    options.sampleFormat = SAMPLE_INT8;
    options.hasRange = true;
    options.lo = -128.0f;
    options.hi = 127.0f;
    const VolumeWriter::Summary summary =
        VolumeWriter(silentProgress()).write(path, g, volume, options);
    EXPECT_EQ(summary.levels, 2);
    EXPECT_EQ(summary.lo, -128.0f);
    EXPECT_EQ(summary.hi, 127.0f);
    EXPECT_EQ(summary.liveTraces, 63u);

    int dims[3];
    const std::vector<std::int8_t> level0 = bvxtest::readLevel<std::int8_t>(path, 0, dims);
    ASSERT_EQ(level0.size(), 66u * 2);
    const std::vector<std::uint8_t> mask0 = bvxtest::readMask(path, 0);
    for (int x = 0; x < 66; ++x) {
        const bool live = x < 5 || x > 7;
        EXPECT_EQ(mask0[static_cast<std::size_t>(x)], live ? 1 : 0) << x;
        // The reader zeroes dead traces of level 0.
        const int z0 = !live ? 0 : x;
        const int z1 = !live ? 0 : x == 10 ? 12 : x == 65 ? 127 : x + 1;
        EXPECT_EQ(level0[2 * static_cast<std::size_t>(x)], z0) << x;
        EXPECT_EQ(level0[2 * static_cast<std::size_t>(x) + 1], z1) << x;
    }

    // Level 1 (33 x 1 x 1): the mean of the live codes of inlines 2X and 2X + 1, both samples.
    int coarse[3];
    const std::vector<std::int8_t> level1 = bvxtest::readLevel<std::int8_t>(path, 1, coarse);
    ASSERT_EQ(level1.size(), 33u);
    const std::vector<std::uint8_t> mask1 = bvxtest::readMask(path, 1);
    for (int X = 0; X < 33; ++X) {
        // The ordinary case has codes 2X, 2X + 1, 2X + 1 and 2X + 2, whose mean is 2X + 1: X = 10
        // averages 20, 21, 21 and 22 to 21. The mean is taken over codes, after clipping: at X =
        // 32 they sum to 321, so 80.25 and code 80, where the raw 300 would have given 123.5.
        const int expected = X == 2    ? 4  // 4 and 5 of the live inline 4: 4.5, ties to even
                             : X == 3  ? 0  // inlines 6 and 7 dead: the fill code
                             : X == 5  ? 11 // 10, 12, 11, 12
                             : X == 32 ? 80 // 64, 65, 65, 127
                                       : 2 * X + 1;
        EXPECT_EQ(level1[static_cast<std::size_t>(X)], expected) << X;
        // One live trace of the pair is enough to make the coarse trace live, as X = 2 shows.
        EXPECT_EQ(mask1[static_cast<std::size_t>(X)], X == 3 ? 0 : 1) << X;
    }

    // The histogram counts live level-0 codes, an 8-bit code in bin code + 128.
    vvBrickedSeismicReader reader;
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(reader.open(path.c_str(), &info, true));
    float lo = 0, hi = 0;
    unsigned int bins[256];
    ASSERT_TRUE(reader.getHistogram(&lo, &hi, bins));
    EXPECT_EQ(bins[128 + 0], 1u);  // inline 0
    EXPECT_EQ(bins[128 + 1], 2u);  // inlines 1 and 0
    EXPECT_EQ(bins[128 + 5], 1u);  // inline 4 only
    EXPECT_EQ(bins[128 + 6], 0u);  // inlines 6 and 5 dead
    EXPECT_EQ(bins[128 + 8], 1u);  // inline 8 only
    EXPECT_EQ(bins[128 + 11], 1u); // inline 11 only: inline 10's second code is 12
    EXPECT_EQ(bins[128 + 12], 3u); // inlines 12, 11 and 10
    EXPECT_EQ(bins[128 + 66], 0u); // clipped away
    EXPECT_EQ(bins[255], 1u);
    unsigned int total = 0;
    for (unsigned int b : bins)
        total += b;
    // 63 live traces of two samples each; the three dead ones would add 6.
    EXPECT_EQ(total, 126u);
    EXPECT_EQ(info.m_size[0], 66);
    EXPECT_EQ(info.m_cornerAnnotation1[0], 20);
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
            EXPECT_EQ(bvxtest::brickEntry(path, 0, bx, by, 0), vvFileChecker::CONSTANT);
            EXPECT_EQ(bvxtest::brickEntry(path, 0, bx, by, 1) == vvFileChecker::CONSTANT, dead);
            // A mask tile is expected for the dead column too, not just for columns with live
            // traces.
            EXPECT_NE(bvxtest::maskEntry(path, 0, bx, by), vvFileChecker::MISSING);
        }
    // Four water bricks and the lower brick of the dead column. Level 1 is 35 x 45 x 50, a single
    // brick that mixes water and signal, so it adds none.
    EXPECT_EQ(summary.constantBricks, 5u);
    EXPECT_NE(bvxtest::maskEntry(path, 1, 0, 0), vvFileChecker::MISSING);
}

TEST(VolumeWriter, UniformBricksOtherThanTheFillAreWritten) {
    testsupport::TempDir dir;
    const std::string path = dir.file("uniform.bvx");
    vvSurveyGeometry g;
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
    // A constant mark goes into the directory without a value of its own, so a uniform 2.5 has to
    // be stored as samples to be read back.
    const std::uint64_t entry = bvxtest::brickEntry(path, 0, 0, 0, 0);
    EXPECT_NE(entry, vvFileChecker::CONSTANT);
    EXPECT_NE(entry, vvFileChecker::MISSING);
    int dims[3];
    EXPECT_EQ(bvxtest::readLevel<float>(path, 0, dims)[0], 2.5f);
}

TEST(VolumeWriter, GivenRangesClipAndEmptyRangesWiden) {
    SmallSurvey s;
    VolumeWriter::Options options;
    options.sampleFormat = SAMPLE_INT8;
    float lo = 0, hi = 0;
    // With no range given it comes from the data, here a sine whose samples come within 0.01 of -1
    // and 1.
    VolumeWriter::chooseRange(s.volume, options, &lo, &hi);
    EXPECT_NEAR(lo, -1.0f, 0.01f);
    EXPECT_NEAR(hi, 1.0f, 0.01f);
    options.hasRange = true;
    options.lo = -0.5f;
    options.hi = 0.5f;
    VolumeWriter::chooseRange(s.volume, options, &lo, &hi);
    EXPECT_EQ(lo, -0.5f);
    // A given range of zero width is refused, whereas one derived from data without any spread, as
    // in the volume below, is to be widened until lo < hi.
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
    // Neither a partial file, a temporary nor the directory missing-dir itself may be left.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(VolumeWriter, ReplacesAnExistingFileAndLeavesNoTemporary) {
    testsupport::TempDir dir;
    const std::string path = dir.file("out.bvx");
    // Three bytes cannot pass as a bricked file, so writtenByBvx() below holds only if the content
    // was replaced.
    testsupport::writeAll(path, {1, 2, 3});
    SmallSurvey s;
    VolumeWriter::Options options;
    VolumeWriter(silentProgress()).write(path, s.geometry, s.volume, options);
    EXPECT_TRUE(vvFileChecker(path).writtenByBvx());
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    // A leftover temporary would make it two.
    EXPECT_EQ(entries, 1u);
}

} // namespace
