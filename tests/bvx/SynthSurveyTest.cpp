/*
 * Tests the synthetic survey generator, from its geometry and amplitudes to the files written from
 * it. The first three tests work in memory on surveys from small(). The last one writes a survey
 * of the same size to a file, then looks at the brick directory with vvFileChecker and runs
 * FileChecker over the whole file.
 */
#include "BvxTestSupport.h"

#include "OivVolumeNodes/vv/vvFileChecker.h"
#include "commands/FileChecker.h"
#include "commands/SynthSurvey.h"

#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// No size is a multiple of the 64 sample brick edge, so each axis needs two bricks, the second
// partly filled: 70 inlines fill 64 and leave 6.
SynthSurvey small(std::uint64_t seed = 1) {
    SynthSurvey::Options o;
    o.size[0] = 70;
    o.size[1] = 90;
    o.size[2] = 100;
    o.seed = seed;
    return SynthSurvey(o);
}

TEST(SynthSurvey, GeometryIsARotatedMarineGrid) {
    const vvSurveyGeometry g = small().geometry();
    EXPECT_EQ(g.firstInline, 1200);
    EXPECT_EQ(g.crosslineStep, 2);
    // 90 crosslines span 89 steps, so the last one is 3578.
    EXPECT_EQ(g.lastCrossline(), 3400 + 89 * 2);
    EXPECT_EQ(g.sampleInterval, 4);
    EXPECT_EQ(g.coordinateUnit, 1);
    // 69 inline bins of 25 m and 89 crossline bins of 12.5 m, at right angles, rotated.
    const double ax = g.cornerX[1] - g.cornerX[0], ay = g.cornerY[1] - g.cornerY[0];
    const double bx = g.cornerX[2] - g.cornerX[0], by = g.cornerY[2] - g.cornerY[0];
    EXPECT_NEAR(std::hypot(ax, ay), 69 * 25.0, 1e-6);
    EXPECT_NEAR(std::hypot(bx, by), 89 * 12.5, 1e-6);
    EXPECT_NEAR(ax * bx + ay * by, 0.0, 1e-6);
    EXPECT_GT(std::fabs(ax), 1.0); // not aligned with the map axes
    EXPECT_NEAR(g.cornerX[3], g.cornerX[1] + bx, 1e-6);
}

TEST(SynthSurvey, HasDeadTracesAWaterColumnAndReflectors) {
    const SynthSurvey survey = small();
    const DenseVolume v = survey.generate();
    EXPECT_FALSE(v.isLive(69, 89)); // the far corner
    EXPECT_TRUE(v.isLive(0, 0));
    int dead = 0;
    for (int i = 0; i < 70; ++i)
        for (int j = 0; j < 90; ++j)
            dead += !v.isLive(i, j);
    EXPECT_GT(dead, 100);
    const float* trace = v.trace(10, 10);
    const int floorAt = static_cast<int>(survey.seaFloor(10, 10));
    for (int z = 0; z < floorAt - 16; ++z)
        ASSERT_EQ(trace[z], 0.0f) << z; // exact zeros above the sea floor
    float strongest = 0.0f;
    // The floor must lie above sample 100, or strongest stays 0 and the test fails.
    for (int z = floorAt; z < 100; ++z)
        strongest = std::max(strongest, std::fabs(trace[z]));
    EXPECT_GT(strongest, 0.3f);
}

TEST(SynthSurvey, TheSeedDecides) {
    const DenseVolume a = small(5).generate();
    const DenseVolume b = small(5).generate();
    const DenseVolume c = small(6).generate();
    int same = 0, differ = 0;
    for (int z = 0; z < 100; ++z) {
        same += a.trace(20, 30)[z] == b.trace(20, 30)[z];
        differ += a.trace(20, 30)[z] != c.trace(20, 30)[z];
    }
    EXPECT_EQ(same, 100);
    // Water samples are zero under either seed, so fewer than 100 differences can be asked for.
    EXPECT_GT(differ, 30);
}

TEST(SynthSurvey, WrittenFilesHaveConstantBricksAndPassTheCheck) {
    testsupport::TempDir dir;
    for (int format : {SAMPLE_INT8, SAMPLE_INT16, SAMPLE_FLOAT32}) {
        // Each format reuses the path, so a later pass overwrites the file before it.
        const std::string path = dir.file("synth.bvx");
        bvxtest::writeSynth(path, format, 70, 90, 100);
        const vvFileChecker layout(path);
        EXPECT_GE(layout.countsOf(0).constant, 1u) << format;
        EXPECT_EQ(layout.countsOf(0).missing, 0u);
        const FileChecker::Result r = FileChecker(bvxtest::silentProgress()).check(path);
        EXPECT_FALSE(r.problems.hasErrors()) << r.problems.firstError();
        // A check that compared nothing would report no errors either, so these two show that the
        // comparisons ran.
        EXPECT_GT(r.levelBricksCompared, 0u);
        EXPECT_TRUE(r.histogramCompared);
    }
}

} // namespace
