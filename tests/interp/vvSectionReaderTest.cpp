// Sections along polylines: positions on the path, exact linear interpolation of a linear
// cube, nearest traces equal to the grid's, liveness, refused requests and the blocks read.

#include "InterpTestVolume.h"

#include "OivVolumeNodes/interp/vvSectionReader.h"
#include "OivVolumeNodes/interp/vvSurveyGrid.h"
#include "OivVolumeNodes/vv/vvBrickLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

using namespace interptest;

namespace {

// Two copies of the same cube, one fully live and one with dead traces. Tests that compare every
// sample with the function use the first, since a dead trace carries NaN and fails any numeric
// comparison.
class SectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new testsupport::TempDir();
        s_name = s_dir->file("linear.bvx");
        s_dead = s_dir->file("dead.bvx");
        ASSERT_TRUE(writeSurvey(s_name, SAMPLE_FLOAT32, false));
        ASSERT_TRUE(writeSurvey(s_dead, SAMPLE_FLOAT32, true));
    }
    // Removes the directory and the files in it, after the last test has closed its reader.
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static testsupport::TempDir* s_dir;
    static std::string s_name, s_dead;
};
testsupport::TempDir* SectionTest::s_dir = nullptr;
std::string SectionTest::s_name, SectionTest::s_dead;

// Turns an index, which may be fractional, into a line number: 3.3 becomes 1006.6. Sections accept
// such numbers between lines, unlike the pick rows of a horizon.
double inlineOf(double i) {
    return FIRST_INLINE + INLINE_STEP * i;
}
double crosslineOf(double j) {
    return FIRST_CROSSLINE + CROSSLINE_STEP * j;
}

// An off-grid polyline in line numbers crossing brick boundaries on both axes.
vvSectionReader::Request offGridPath() {
    vvSectionReader::Request r;
    // A flat list of inline, crossline pairs: three vertices, two legs. In index units the legs
    // are about 180.45 and 134.04 long.
    r.vertices = {inlineOf(3.3),       crosslineOf(5.7), inlineOf(141.9),
                  crosslineOf(121.25), inlineOf(80.5),   crosslineOf(2.1)};
    return r;
}

TEST_F(SectionTest, LinearSectionEqualsTheFunctionOnBothReadPaths) {
    for (bool counted : {false, true}) {
        OpenSurvey s(counted);
        ASSERT_TRUE(s.open(s_name));
        vvSectionReader reader(s.reader);
        vvSectionReader::Section sec;
        ASSERT_EQ(reader.read(offGridPath(), &sec), vvInterpStatus::OK) << reader.error();
        ASSERT_EQ(sec.samples, std::size_t(N2));
        // A floor on the trace count, so that an almost empty section can't pass the loop below.
        ASSERT_GT(sec.traces, 200u);
        double worst = 0;
        for (std::size_t t = 0; t < sec.traces; ++t) {
            ASSERT_TRUE(sec.live[t]) << t;
            // The expected value is taken at the position the section reports, so this checks the
            // samples against their stated place. Whether that place is on the path is checked
            // separately. Interpolating linearly between traces reproduces a linear function,
            // which leaves only rounding, at most about 0.005.
            const double i = (sec.inlineNumber[t] - FIRST_INLINE) / INLINE_STEP;
            const double j = (sec.crosslineNumber[t] - FIRST_CROSSLINE) / CROSSLINE_STEP;
            for (std::size_t k = 0; k < sec.samples; ++k)
                worst = std::max(worst, std::fabs(sec.data[t * N2 + k] - linear(i, j, double(k))));
        }
        EXPECT_LE(worst, 1e-5 * largest()) << (counted ? "positioned reads" : "view");
    }
}

TEST_F(SectionTest, PositionsLieOnThePathAndStartAndEndAtItsVertices) {
    OpenSurvey s(false);
    ASSERT_TRUE(s.open(s_name));
    const vvSurveyGrid grid(s.info);
    // Spacing is in index units, not metres: one inline step and one crossline step both count as
    // 1, although they are 12.5 m and 25 m on the ground.
    for (double spacing : {1.0, 0.4, 7.5}) {
        vvSectionReader::Request r = offGridPath();
        r.spacing = spacing;
        vvSectionReader reader(s.reader);
        vvSectionReader::Section sec;
        ASSERT_EQ(reader.read(r, &sec), vvInterpStatus::OK) << reader.error();
        // vertexAt holds the trace number of each vertex, so the middle vertex gets a trace of its
        // own even when the spacing does not divide the first leg.
        ASSERT_EQ(sec.vertexAt.size(), 3u);
        EXPECT_EQ(sec.vertexAt[0], 0u);
        EXPECT_EQ(sec.vertexAt[2], sec.traces - 1);
        for (std::size_t v = 0; v < 3; ++v) {
            EXPECT_DOUBLE_EQ(sec.inlineNumber[sec.vertexAt[v]], r.vertices[2 * v]);
            EXPECT_DOUBLE_EQ(sec.crosslineNumber[sec.vertexAt[v]], r.vertices[2 * v + 1]);
        }
        // Each trace lies on its leg, a step (or the leg's shorter remainder) after the last,
        // and its distance is the length walked along the path.
        double walked = 0;
        for (std::size_t t = 1; t < sec.traces; ++t) {
            // The trace on the middle vertex belongs to the first leg, because the step leading to
            // it was walked there.
            const std::size_t leg = t <= sec.vertexAt[1] ? 0 : 1;
            double a[2], b[2], p[2], q[2];
            grid.inlineIndex(r.vertices[2 * leg], &a[0]);
            grid.crosslineIndex(r.vertices[2 * leg + 1], &a[1]);
            grid.inlineIndex(r.vertices[2 * leg + 2], &b[0]);
            grid.crosslineIndex(r.vertices[2 * leg + 3], &b[1]);
            grid.inlineIndex(sec.inlineNumber[t], &p[0]);
            grid.crosslineIndex(sec.crosslineNumber[t], &p[1]);
            grid.inlineIndex(sec.inlineNumber[t - 1], &q[0]);
            grid.crosslineIndex(sec.crosslineNumber[t - 1], &q[1]);
            // The cross product divided by the leg's length is the trace's perpendicular distance
            // from the leg, in index units.
            const double cross = (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
            EXPECT_NEAR(cross / std::hypot(b[0] - a[0], b[1] - a[1]), 0.0, 1e-9) << t;
            const double step = std::hypot(p[0] - q[0], p[1] - q[1]);
            // Only the step that closes a leg may be shorter. At spacing 7.5 the first leg takes
            // 24 full steps, 180 units, and a last one of about 0.45. The next leg starts afresh
            // from the vertex.
            const bool endsLeg = t == sec.vertexAt[1] || t == sec.vertexAt[2];
            if (endsLeg)
                EXPECT_LE(step, spacing + 1e-9) << t;
            else
                EXPECT_NEAR(step, spacing, 1e-9) << t;
            walked += step;
            // The tolerance is wider than for a single step because rounding adds up along the
            // path.
            EXPECT_NEAR(sec.distance[t], walked, 1e-6) << t;
            double x = 0, y = 0;
            grid.world(p[0], p[1], &x, &y);
            EXPECT_NEAR(sec.x[t], x, 1e-6);
            EXPECT_NEAR(sec.y[t], y, 1e-6);
        }
    }
}

TEST_F(SectionTest, WorldVerticesGiveTheSectionOfTheirLineNumbers) {
    OpenSurvey s(false);
    ASSERT_TRUE(s.open(s_name));
    const vvSurveyGrid grid(s.info);
    // The second request starts as a copy so that all its other settings match. Its vertices are
    // then overwritten with world coordinates.
    vvSectionReader::Request byLines = offGridPath(), byWorld = offGridPath();
    byWorld.world = true;
    for (std::size_t v = 0; v < 3; ++v) {
        double i = 0, j = 0;
        // Line numbers go to indices first, as world() takes indices. Passing the line numbers
        // themselves would land far from the survey.
        grid.inlineIndex(byLines.vertices[2 * v], &i);
        grid.crosslineIndex(byLines.vertices[2 * v + 1], &j);
        grid.world(i, j, &byWorld.vertices[2 * v], &byWorld.vertices[2 * v + 1]);
    }
    vvSectionReader reader(s.reader);
    vvSectionReader::Section a, b;
    ASSERT_EQ(reader.read(byLines, &a), vvInterpStatus::OK);
    ASSERT_EQ(reader.read(byWorld, &b), vvInterpStatus::OK) << reader.error();
    ASSERT_EQ(a.traces, b.traces);
    for (std::size_t t = 0; t < a.traces; ++t) {
        // Not exact: the vertices have been through coordinates in the millions and back, which
        // costs some of a double's digits.
        EXPECT_NEAR(a.inlineNumber[t], b.inlineNumber[t], 1e-6);
        EXPECT_NEAR(a.crosslineNumber[t], b.crosslineNumber[t], 1e-6);
    }
    for (std::size_t k = 0; k < a.data.size(); ++k)
        ASSERT_NEAR(a.data[k], b.data[k], 1e-5 * largest()) << k;
}

// Nearest traces are the grid's own traces, at level 0 and at a coarser level, compared with
// the reader's box read of the same level.
TEST_F(SectionTest, NearestSectionsEqualTheGridsTraces) {
    for (int level : {0, 1}) {
        OpenSurvey s(false);
        // Needs the file with dead traces, as liveness is compared trace by trace below.
        ASSERT_TRUE(s.open(s_dead));
        int dims[3];
        const std::vector<float> cube = s.cube(level, dims);
        ASSERT_FALSE(cube.empty());
        vvSectionReader::Request r = offGridPath();
        // On through the dead patch.
        r.vertices.insert(r.vertices.end(), {inlineOf(70.2), crosslineOf(40.3)});
        r.interpolation = vvSectionReader::Interpolation::Nearest;
        r.level = level;
        vvSectionReader reader(s.reader);
        vvSectionReader::Section sec;
        ASSERT_EQ(reader.read(r, &sec), vvInterpStatus::OK) << reader.error();
        ASSERT_EQ(sec.samples, std::size_t(dims[2]));
        int deadSeen = 0;
        for (std::size_t t = 0; t < sec.traces; ++t) {
            // A level's index is the full-grid index divided by 2 to the level. Index 141.9 is
            // 70.95 at level 1 and rounds to trace 71, which is trace 142 of the full grid.
            const double i = (sec.inlineNumber[t] - FIRST_INLINE) / INLINE_STEP / (1 << level);
            const double j =
                (sec.crosslineNumber[t] - FIRST_CROSSLINE) / CROSSLINE_STEP / (1 << level);
            // Halves round up, through floor so that the rule would hold for negative values too.
            // It has to agree with the reader's own choice, or traces halfway between two lines
            // would be compared with the wrong one.
            const int ni = int(std::floor(i + 0.5)), nj = int(std::floor(j + 0.5));
            // The dead patch is looked up by full-grid indices, so it applies at level 0 only. At
            // level 1 every trace of the path is expected to be live.
            const bool dead = level == 0 && isDead(ni, nj);
            ASSERT_EQ(sec.live[t], dead ? 0 : 1) << t;
            deadSeen += dead;
            for (int k = 0; k < dims[2]; ++k) {
                const float got = sec.data[t * sec.samples + k];
                if (dead)
                    ASSERT_TRUE(std::isnan(got));
                else
                    ASSERT_EQ(got, cube[(std::size_t(ni) * dims[1] + nj) * dims[2] + k])
                        << "level " << level << " trace " << t << " sample " << k;
            }
        }
        // The appended vertex, index (70.2, 40.3), rounds to trace (70, 40), the middle of the
        // patch, so at least the last trace is dead.
        if (level == 0) {
            EXPECT_GT(deadSeen, 0) << "the path should cross the dead patch";
        }
    }
}

// Linear positions next to a dead trace leave it out; positions whose nearest trace is dead,
// or that lie outside the survey, are not live and carry NaN.
TEST_F(SectionTest, DeadAndOutsidePositionsAreNotLive) {
    OpenSurvey s(false);
    ASSERT_TRUE(s.open(s_dead));
    vvSectionReader::Request r;
    // Along inline index 70.25 from crossline index -3 to 45: outside, live, the dead patch
    // (38..42), live again.
    r.vertices = {inlineOf(70.25), crosslineOf(-3), inlineOf(70.25), crosslineOf(45)};
    vvSectionReader reader(s.reader);
    vvSectionReader::Section sec;
    ASSERT_EQ(reader.read(r, &sec), vvInterpStatus::OK) << reader.error();
    // From -3 to 45 is 48 steps of the default spacing, 1, hence 49 traces, and trace t lies at
    // crossline index t - 3.
    ASSERT_EQ(sec.traces, 49u);
    for (std::size_t t = 0; t < sec.traces; ++t) {
        const double j = double(t) - 3;
        // Index 70.25 rounds to 70, so in the patch the nearest trace is dead and the position is
        // not live.
        const bool expectLive = j >= 0 && !(j >= 38 && j <= 42);
        ASSERT_EQ(sec.live[t], expectLive ? 1 : 0) << "crossline index " << j;
        for (std::size_t k = 0; k < sec.samples; ++k) {
            const float got = sec.data[t * sec.samples + k];
            if (!expectLive)
                ASSERT_TRUE(std::isnan(got));
            else
                ASSERT_NEAR(got, linear(70.25, j, double(k)), 1e-5 * largest());
        }
    }
    // Between a live and a dead trace, the live one alone counts.
    vvSectionReader::Request edge;
    // Index 67.25 lies between live trace 67 and dead trace 68, which would weigh 0.75 and 0.25.
    edge.vertices = {inlineOf(67.25), crosslineOf(40), inlineOf(67.25), crosslineOf(41)};
    ASSERT_EQ(reader.read(edge, &sec), vvInterpStatus::OK);
    ASSERT_TRUE(sec.live[0]);
    // The live trace gets the full weight: sample 0 is 201 - 80 + 7 = 128, not the 128.75 of the
    // function at 67.25 and not 0.75 of 128. The tolerance of about 0.005 tells these apart.
    for (std::size_t k = 0; k < sec.samples; ++k)
        ASSERT_NEAR(sec.data[k], linear(67, 40, double(k)), 1e-5 * largest());
}

TEST_F(SectionTest, BadRequestsAreRefusedAndLeaveTheSection) {
    OpenSurvey s(false);
    ASSERT_TRUE(s.open(s_name));
    const double inf = HUGE_VAL, nan = std::nan("");
    struct Case {
        const char* what;
        std::vector<double> vertices;
        double spacing;
        bool world;
        int level;
    };
    // The unbounded length has finite coordinates and a valid spacing, so it has to be caught by
    // the number of traces it would need. NaN spacing needs a check of its own kind, as a plain
    // "spacing <= 0" is false for it.
    const Case cases[] = {
        {"one vertex", {1010, 30}, 1, false, 0},
        {"no vertex", {}, 1, false, 0},
        {"odd count", {1010, 30, 1020}, 1, false, 0},
        {"NaN coordinate", {1010, nan, 1020, 40}, 1, false, 0},
        {"infinite coordinate", {1010, 30, inf, 40}, 1, false, 0},
        {"zero spacing", {1010, 30, 1020, 40}, 0, false, 0},
        {"negative spacing", {1010, 30, 1020, 40}, -1, false, 0},
        {"NaN spacing", {1010, 30, 1020, 40}, nan, false, 0},
        {"unbounded length", {1010, 30, 1e15, 40}, 1, false, 0},
        {"missing level", {1010, 30, 1020, 40}, 1, false, 9},
        {"negative level", {1010, 30, 1020, 40}, 1, false, -1},
    };
    vvSectionReader reader(s.reader);
    for (const Case& c : cases) {
        vvSectionReader::Request r;
        r.vertices = c.vertices;
        r.spacing = c.spacing;
        r.world = c.world;
        r.level = c.level;
        vvSectionReader::Section sec;
        // A marker no real read would produce here. If it is still there, the refusal did not
        // write to the section.
        sec.traces = 12345;
        EXPECT_EQ(reader.read(r, &sec), vvInterpStatus::BAD_REQUEST) << c.what;
        EXPECT_FALSE(reader.error().empty()) << c.what;
        EXPECT_EQ(sec.traces, 12345u) << c.what;
    }
}

TEST_F(SectionTest, WorldPointsNeedCornersThatSpanAnArea) {
    const std::string flat = s_dir->file("flat.bvx");
    // The corners are all moved to one point below. Indices can then still be mapped to world
    // coordinates, but not the other way round.
    vvBrickedSeismicInfo info = surveyInfo(SAMPLE_FLOAT32);
    for (int k = 0; k < 4; ++k)
        info.m_cornerX[k] = info.m_cornerY[k] = 0;
    vvBrickedFileWriter w;
    ASSERT_TRUE(w.create(flat.c_str(), info, vvBrickedFileWriter::Options()));
    // The loop ends because each successful write moves nextSlab on. Both buffers are sized from
    // the slab about to be written, so they must be made before the write.
    while (w.nextSlab() < w.slabCount()) {
        std::vector<float> v(w.slabTraces(w.nextSlab()) * N2, 1.0f);
        std::vector<unsigned char> live(w.slabTraces(w.nextSlab()), 1);
        ASSERT_TRUE(w.writeSlabValues(v.data(), live.data()));
    }
    ASSERT_TRUE(w.finish());
    OpenSurvey s(false);
    // Opening such a file succeeds. Only a request in world coordinates is refused, with a reason
    // that mentions the corners.
    ASSERT_TRUE(s.open(flat));
    vvSectionReader::Request r;
    r.world = true;
    r.vertices = {0, 0, 10, 10};
    vvSectionReader reader(s.reader);
    vvSectionReader::Section sec;
    EXPECT_EQ(reader.read(r, &sec), vvInterpStatus::BAD_REQUEST);
    EXPECT_NE(reader.error().find("corner"), std::string::npos) << reader.error();
}

// Only the column blocks under the path's traces are read, each once per brick down its
// column, and no whole brick.
TEST_F(SectionTest, ReadsOnlyTheColumnBlocksOfThePath) {
    OpenSurvey s(true);
    ASSERT_TRUE(s.open(s_name));
    vvSectionReader::Request r = offGridPath();
    // With nearest traces each position needs exactly one trace. Linear interpolation could also
    // draw on neighbours in other blocks, and the set built below would be too small.
    r.interpolation = vvSectionReader::Interpolation::Nearest;
    vvSectionReader reader(s.reader);
    // Drops the transfers recorded before the section read, so that they don't enter the counts.
    s.counting->reads.clear();
    vvSectionReader::Section sec;
    ASSERT_EQ(reader.read(r, &sec), vvInterpStatus::OK) << reader.error();

    // The blocks of the nearest traces, from the positions alone.
    std::set<std::tuple<int, int, int>> blocks;
    for (std::size_t t = 0; t < sec.traces; ++t) {
        // The same rounding as the nearest-trace choice, half up. The crossline needs no division
        // because its step is 1.
        const int i = int(std::floor((sec.inlineNumber[t] - FIRST_INLINE) / INLINE_STEP + 0.5));
        const int j = int(std::floor((sec.crosslineNumber[t] - FIRST_CROSSLINE) + 0.5));
        // A block is known by its brick column, 64 x 64 traces, and its place within it. The set
        // folds together the many traces that share one.
        blocks.insert({i / 64, j / 64, vvBrickLayout::blockIndex(i % 64, j % 64)});
    }
    const std::uint32_t blockBytes = 4 * vvBrickLayout::BLOCK_SAMPLES;
    // 100 samples need (100 + 63) / 64 = 2 bricks, so each column block is read twice as deep, at
    // two positions in the file.
    const int bricksDown = (N2 + 63) / 64;
    EXPECT_TRUE(s.counting->readsOfSize(4 * vvBrickLayout::BRICK_SAMPLES).empty());
    const auto blockReads = s.counting->readsOfSize(blockBytes);
    EXPECT_EQ(blockReads.size(), blocks.size() * bricksDown);
    std::set<std::uint64_t> distinct;
    for (const auto& read : blockReads)
        distinct.insert(read.position);
    EXPECT_EQ(distinct.size(), blockReads.size()) << "a block was read twice";
    // Everything else read is one mask block per column block.
    EXPECT_EQ(s.counting->reads.size(),
              blockReads.size() + s.counting->readsOfSize(vvBrickLayout::MASK_BLOCK_BYTES).size());
    // Liveness belongs to a trace and not to a sample, so there is one mask block per column
    // block, however many bricks lie below one another.
    EXPECT_EQ(s.counting->readsOfSize(vvBrickLayout::MASK_BLOCK_BYTES).size(), blocks.size());
}

TEST(SurveyGridTest, WorldAndGridPositionsAreInverse) {
    const vvBrickedSeismicInfo info = surveyInfo(SAMPLE_FLOAT32);
    const vvSurveyGrid grid(info);
    // -4.5 and 200 lie outside the survey on purpose: the mapping must carry on past the edges and
    // not clamp, since paths may start or end out there.
    for (double i : {0.0, 17.25, 149.0, -4.5}) {
        for (double j : {0.0, 3.75, 129.0, 200.0}) {
            double x = 0, y = 0, bi = 0, bj = 0;
            grid.world(i, j, &x, &y);
            ASSERT_TRUE(grid.gridOfWorld(x, y, &bi, &bj));
            EXPECT_NEAR(bi, i, 1e-7);
            EXPECT_NEAR(bj, j, 1e-7);
        }
    }
    double x = 0, y = 0;
    // Fixes the corner order: corner 1 is the far end of the inline axis, here x = 500000 + 149 *
    // 7.5 = 501117.5, and corner 2 the far end of the crossline axis.
    grid.world(N0 - 1, 0, &x, &y);
    EXPECT_NEAR(x, info.m_cornerX[1], 1e-6);
    EXPECT_NEAR(y, info.m_cornerY[1], 1e-6);
    grid.world(0, N1 - 1, &x, &y);
    EXPECT_NEAR(x, info.m_cornerX[2], 1e-6);
    EXPECT_NEAR(y, info.m_cornerY[2], 1e-6);
    double i = 0;
    // (1011 - 1000) / 2 = 5.5: a number between two inlines is a valid position.
    ASSERT_TRUE(grid.inlineIndex(1011, &i));
    EXPECT_DOUBLE_EQ(i, 5.5);
    // Sizes round up, so a partial last step keeps its trace: 130 crosslines at level 3 are 130 /
    // 8 = 16.25, which gives 17.
    EXPECT_EQ(grid.levelSize(0, 1), 75);
    EXPECT_EQ(grid.levelSize(1, 1), 65);
    EXPECT_EQ(grid.levelSize(2, 2), 25);
    EXPECT_EQ(grid.levelSize(1, 3), 17);
}

} // namespace
