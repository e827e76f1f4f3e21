// Values and attributes along horizons: exact linear values on an off-grid surface,
// attributes against an oracle summed in double over the whole cube, NaN cells, refused
// requests, pick rows, and the bricks read.

#include "InterpTestVolume.h"

#include "OivVolumeNodes/interp/vvHorizonReader.h"
#include "OivVolumeNodes/interp/vvSurveyGrid.h"
#include "OivVolumeNodes/vv/vvBrickLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace interptest;

namespace {

// NaN compares false with everything, itself included, so the tests look for it with std::isnan
// and never with ==.
constexpr float NO_PICK = std::numeric_limits<float>::quiet_NaN();

// The surveys are written once for the whole suite, and each test opens its own reader on them.
// Both files hold the same function and the same dead traces and differ in sample format alone.
class HorizonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new testsupport::TempDir();
        s_float = s_dir->file("linear.bvx");
        s_int16 = s_dir->file("linear16.bvx");
        ASSERT_TRUE(writeSurvey(s_float, SAMPLE_FLOAT32, true));
        ASSERT_TRUE(writeSurvey(s_int16, SAMPLE_INT16, true));
    }
    // Destroying the directory object removes the files, so this must wait until the last test has
    // let go of its reader.
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    // Static because the framework builds a new fixture object for each test, while the files have
    // to last through all of them.
    static testsupport::TempDir* s_dir;
    static std::string s_float, s_int16;
};
testsupport::TempDir* HorizonTest::s_dir = nullptr;
std::string HorizonTest::s_float, HorizonTest::s_int16;

// Sample index to time: index 14 gives 100 + 4 * 14 = 156. Fractional indices are allowed, and the
// tests invert it as (t - 100) / 4.
double timeOf(double k) {
    return FIRST_SAMPLE + SAMPLE_INTERVAL * k;
}

// A tilted, off-grid surface: sample index 10.3 + 0.37 i + 0.21 j, some cells without a
// pick; it leaves the trace's end on the far side of the survey.
std::vector<float> tiltedSurface() {
    std::vector<float> s(std::size_t(N0) * N1);
    // The holes run along diagonals where i + j is a multiple of 17, so cell (0, 0) has no pick
    // while (0, 1) lies at index 10.51, time 142.04.
    for (int i = 0; i < N0; ++i)
        for (int j = 0; j < N1; ++j)
            s[std::size_t(i) * N1 + j] =
                (i + j) % 17 == 0 ? NO_PICK : float(timeOf(10.3 + 0.37 * i + 0.21 * j));
    return s;
}

// The request stores only a pointer to the surface. The vector passed in must stay alive and keep
// its size until the read is done, so don't pass a temporary. What isn't set here keeps the
// request's defaults.
vvHorizonReader::Request requestFor(const std::vector<float>& top) {
    vvHorizonReader::Request r;
    r.top = top.data();
    r.rows = N0;
    r.columns = N1;
    return r;
}

TEST_F(HorizonTest, ValuesOnAnOffGridSurfaceEqualTheFunction) {
    for (bool counted : {false, true}) {
        OpenSurvey s(counted);
        ASSERT_TRUE(s.open(s_float));
        const std::vector<float> top = tiltedSurface();
        vvHorizonReader::Request r = requestFor(top);
        r.attributes = {vvHorizonReader::VALUE};
        vvHorizonReader reader(s.reader);
        std::vector<std::vector<float>> maps;
        ASSERT_EQ(reader.read(r, &maps), vvInterpStatus::OK) << reader.error();
        ASSERT_EQ(maps.size(), 1u);
        int valued = 0;
        for (int i = 0; i < N0; ++i) {
            for (int j = 0; j < N1; ++j) {
                const float t = top[std::size_t(i) * N1 + j];
                const float got = maps[0][std::size_t(i) * N1 + j];
                // The index is worked out from the stored float, not from the surface's formula,
                // so the rounding of the pick to float is part of the expected value too.
                const double k = (double(t) - FIRST_SAMPLE) / SAMPLE_INTERVAL;
                if (std::isnan(t) || isDead(i, j) || k > N2 - 1) {
                    ASSERT_TRUE(std::isnan(got)) << i << " " << j;
                    continue;
                }
                ++valued;
                // largest() is 447 + 49.5 + 7 = 503.5, which makes the tolerance about 0.005.
                ASSERT_NEAR(got, linear(i, j, k), 1e-5 * largest()) << i << " " << j;
            }
        }
        // Without a floor of 9750 valued cells, a surface made mostly of holes would pass while
        // comparing next to nothing.
        EXPECT_GT(valued, N0 * N1 / 2);
    }
}

// Every attribute, over a window and between two surfaces, against sums in double over the
// cube as the reader's box read delivers it; for a float and a 16-bit file.
TEST_F(HorizonTest, AttributesEqualAnOracleOverTheWholeCube) {
    for (const std::string* name : {&s_float, &s_int16}) {
        OpenSurvey s(false);
        ASSERT_TRUE(s.open(*name));
        int dims[3];
        // The oracle starts from samples as the reader delivers them, so for the 16-bit file any
        // rounding in storage is in both sides and the tight tolerance can hold.
        const std::vector<float> cube = s.cube(0, dims);
        ASSERT_FALSE(cube.empty());
        const std::vector<float> top = tiltedSurface();
        std::vector<float> bottom(top.size());
        // Every 23rd cell puts the bottom 9 above the top, an inverted interval that must come out
        // empty. Widening by -4..4 does not rescue it: the ends become top - 4 and top - 5.
        // Elsewhere the bottom lies 20 to 109 below the top. A missing pick is carried over, as
        // NaN plus a number stays NaN.
        for (std::size_t c = 0; c < top.size(); ++c)
            bottom[c] = c % 23 == 0 ? top[c] - 9.0f : top[c] + float(20 + c % 90);

        struct Case {
            const char* what;
            const float* bottom;
            double above, below;
            int filled; // at least this many cells get a value
        };
        // For the 0..0 window a pick must hit a sample time exactly, so 1030 + 37 i + 21 j has to
        // be a multiple of 100, roughly one cell in a hundred. Cell (0, 70) does: 1030 + 1470 =
        // 2500, sample 25. Hence the low floor of 100 there.
        const Case cases[] = {
            {"window -8..8", nullptr, -8, 8, 10000},
            // Only cells whose pick lands on a sample have one.
            {"window 0..0 off the samples", nullptr, 0, 0, 100},
            {"window 3.5..30", nullptr, 3.5, 30, 10000},
            {"between surfaces", bottom.data(), 0, 0, 10000},
            {"between surfaces, widened", bottom.data(), -4, 4, 10000},
        };
        for (const Case& c : cases) {
            vvHorizonReader::Request r = requestFor(top);
            r.bottom = c.bottom;
            r.above = c.above;
            r.below = c.below;
            // Requests the attributes in enum order from MEAN on. The array of expected values
            // below is indexed by the same position, so an attribute added to this range needs its
            // entry there too.
            for (int a = vvHorizonReader::MEAN; a < vvHorizonReader::ATTRIBUTE_COUNT; ++a)
                r.attributes.push_back(vvHorizonReader::Attribute(a));
            vvHorizonReader reader(s.reader);
            std::vector<std::vector<float>> maps;
            ASSERT_EQ(reader.read(r, &maps), vvInterpStatus::OK) << reader.error();
            ASSERT_EQ(maps.size(), r.attributes.size());
            int filled = 0, empty = 0;
            for (int i = 0; i < N0; ++i) {
                for (int j = 0; j < N1; ++j) {
                    const std::size_t cell = std::size_t(i) * N1 + j;
                    // With no bottom surface both ends come from the top pick, shifted by above
                    // and below. The sums are made in double, so the offsets bring in no further
                    // float rounding.
                    const double t0 = double(top[cell]) + c.above;
                    const double t1 = double(c.bottom ? c.bottom[cell] : top[cell]) + c.below;
                    double sum = 0, energy = 0, lo = HUGE_VAL, hi = -HUGE_VAL, big = 0;
                    int n = 0;
                    // The NaN tests have to stand in the loop condition: both comparisons below
                    // are false for a NaN bound, so a cell without a pick would otherwise take in
                    // every sample.
                    for (int k = 0; k < N2 && !std::isnan(t0) && !std::isnan(t1); ++k) {
                        // Both ends are inclusive: a sample exactly on the window's edge counts.
                        if (timeOf(k) < t0 || timeOf(k) > t1)
                            continue;
                        const double v = cube[cell * N2 + std::size_t(k)];
                        sum += v;
                        energy += v * v;
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                        big = std::max(big, std::fabs(v));
                        ++n;
                    }
                    // A dead trace must give NaN in every map even where its window holds samples.
                    // Leaving here also keeps the divisions by n, and the infinite starting values
                    // of lo and hi, out of the comparison.
                    if (n == 0 || isDead(i, j)) {
                        for (const auto& map : maps)
                            ASSERT_TRUE(std::isnan(map[cell])) << c.what << " " << i << " " << j;
                        ++empty;
                        continue;
                    }
                    ++filled;
                    // Order matters: mean, root mean square, minimum, maximum, largest magnitude,
                    // sum, energy.
                    const double want[] = {sum / n, std::sqrt(energy / n), lo, hi, big, sum,
                                           energy};
                    // The tolerance is relative, plus a small absolute part for results near zero,
                    // where a relative bound alone would shrink to nothing.
                    for (std::size_t a = 0; a < maps.size(); ++a)
                        ASSERT_NEAR(maps[a][cell], want[a], 1e-6 * std::fabs(want[a]) + 1e-6)
                            << c.what << " " << vvHorizonReader::attributeName(r.attributes[a])
                            << " at " << i << " " << j;
                }
            }
            // Together these two show that both branches above were taken in every case.
            EXPECT_GE(filled, c.filled) << c.what;
            EXPECT_GT(empty, 0) << c.what;
        }
    }
}

TEST_F(HorizonTest, CoarserLevelsTakeTheLevelsTraceUnderEachCell) {
    OpenSurvey s(false);
    ASSERT_TRUE(s.open(s_float));
    int dims[3];
    const std::vector<float> cube = s.cube(1, dims);
    ASSERT_FALSE(cube.empty());
    // Flat on level-1 sample 7 (level-0 sample 14): the value is the level's own sample.
    std::vector<float> top(std::size_t(N0) * N1, float(timeOf(14)));
    vvHorizonReader::Request r = requestFor(top);
    r.level = 1;
    r.attributes = {vvHorizonReader::VALUE, vvHorizonReader::SUM};
    // Level-1 samples lie 8 apart, so a window of -8..8 around 156 runs from 148 to 164 and
    // touches one neighbour on each side.
    r.above = -8;
    r.below = 8; // level-1 samples 6, 7, 8
    vvHorizonReader reader(s.reader);
    std::vector<std::vector<float>> maps;
    ASSERT_EQ(reader.read(r, &maps), vvInterpStatus::OK) << reader.error();
    // The strides are odd so that even and odd cells are both visited. The maps keep the full-size
    // grid whatever the level: cell (7, 5) takes level trace (3, 2), which starts at (3 * 65 + 2)
    // * 50 in the cube.
    for (int i = 0; i < N0; i += 7) {
        for (int j = 0; j < N1; j += 5) {
            const std::size_t trace = (std::size_t(i / 2) * dims[1] + j / 2) * dims[2];
            // Equality can be exact because the pick falls on a sample of the level, so nothing is
            // interpolated.
            EXPECT_EQ(maps[0][std::size_t(i) * N1 + j], cube[trace + 7]) << i << " " << j;
            EXPECT_NEAR(maps[1][std::size_t(i) * N1 + j],
                        double(cube[trace + 6]) + cube[trace + 7] + cube[trace + 8], 1e-3);
        }
    }
}

TEST_F(HorizonTest, BadRequestsAreRefusedAndLeaveTheMaps) {
    OpenSurvey s(false);
    ASSERT_TRUE(s.open(s_float));
    const std::vector<float> top = tiltedSurface();
    struct Case {
        const char* what;
        std::size_t rows, columns;
        double above, below;
        std::vector<vvHorizonReader::Attribute> attributes;
        int level;
    };
    // The transposed surface has the right number of cells, 19500, so a check of the total alone
    // would let it through. The infinite offset still satisfies above <= below and has to be
    // refused for not being finite.
    const Case cases[] = {
        {"transposed surface", N1, N0, 0, 0, {vvHorizonReader::VALUE}, 0},
        {"surface one row short", N0 - 1, N1, 0, 0, {vvHorizonReader::VALUE}, 0},
        {"no attribute", N0, N1, 0, 0, {}, 0},
        {"unknown attribute", N0, N1, 0, 0, {vvHorizonReader::Attribute(99)}, 0},
        {"above > below", N0, N1, 8, -8, {vvHorizonReader::RMS}, 0},
        {"infinite offset", N0, N1, -HUGE_VAL, 0, {vvHorizonReader::RMS}, 0},
        {"missing level", N0, N1, 0, 0, {vvHorizonReader::VALUE}, 5},
    };
    vvHorizonReader reader(s.reader);
    for (const Case& c : cases) {
        vvHorizonReader::Request r = requestFor(top);
        r.rows = c.rows;
        r.columns = c.columns;
        r.above = c.above;
        r.below = c.below;
        r.attributes = c.attributes;
        r.level = c.level;
        // One map of three values is an outcome no successful read of this survey could leave, so
        // finding one map afterwards shows that the refusal did not resize the output.
        std::vector<std::vector<float>> maps(1, std::vector<float>(3, 1.0f));
        EXPECT_EQ(reader.read(r, &maps), vvInterpStatus::BAD_REQUEST) << c.what;
        EXPECT_FALSE(reader.error().empty()) << c.what;
        EXPECT_EQ(maps.size(), 1u) << c.what;
    }
    vvHorizonReader::Attribute a;
    // Names are matched with their case: the lower-case name is found, while "RMS" is refused
    // although an attribute of that spelling exists in the enum.
    EXPECT_TRUE(vvHorizonReader::attributeOf("maxabs", &a));
    EXPECT_EQ(a, vvHorizonReader::MAXABS);
    EXPECT_FALSE(vvHorizonReader::attributeOf("RMS", &a));
}

// A window within the first brick down every column reads that brick of each column once,
// whole, and nothing of the bricks below it; cells without a pick read nothing at all.
TEST_F(HorizonTest, ReadsOnlyTheBricksTheWindowTouches) {
    OpenSurvey s(true);
    ASSERT_TRUE(s.open(s_float));
    std::vector<float> top(std::size_t(N0) * N1, float(timeOf(30)));
    // No pick at all over brick column (1, 1).
    for (int i = 64; i < 128; ++i)
        for (int j = 64; j < 128; ++j)
            top[std::size_t(i) * N1 + j] = NO_PICK;
    vvHorizonReader::Request r = requestFor(top);
    // 30 - 32 is sample -2, before the start of the trace. The window may stick out there without
    // causing a read or a failure.
    r.above = -32 * SAMPLE_INTERVAL;
    r.below = 33 * SAMPLE_INTERVAL; // samples 0..63: brick 0 only
    r.attributes = {vvHorizonReader::RMS, vvHorizonReader::VALUE};
    vvHorizonReader reader(s.reader);
    // Forgets the transfers recorded up to here, so the counts below belong to this read alone.
    s.counting->reads.clear();
    std::vector<std::vector<float>> maps;
    ASSERT_EQ(reader.read(r, &maps), vvInterpStatus::OK) << reader.error();
    const auto bricks = s.counting->readsOfSize(4 * vvBrickLayout::BRICK_SAMPLES);
    EXPECT_EQ(bricks.size(), 8u) << "the nine columns but (1, 1), brick 0 of each";
    const auto masks = s.counting->readsOfSize(vvBrickLayout::MASK_TILE_BYTES);
    EXPECT_EQ(masks.size(), 8u);
    // Bricks and mask tiles add up to the total, so no transfer of another size took place.
    EXPECT_EQ(s.counting->reads.size(), bricks.size() + masks.size());

    // One sample deeper reaches the second brick of every picked column.
    r.below = 34 * SAMPLE_INTERVAL;
    // The expected 16 are two bricks for each of the 8 picked columns. Brick 0 is among them
    // again, so the count also relies on the reader not keeping bricks from the call before.
    s.counting->reads.clear();
    ASSERT_EQ(reader.read(r, &maps), vvInterpStatus::OK);
    EXPECT_EQ(s.counting->readsOfSize(4 * vvBrickLayout::BRICK_SAMPLES).size(), 16u);
}

TEST(HorizonRowsTest, RowsMakeASurfaceOfTheSurvey) {
    const vvSurveyGrid grid(surveyInfo(SAMPLE_FLOAT32));
    // Rows are triples of inline number, crossline number and time. 1298 and 149 are the last
    // lines, indices (149, 129). The third row names cell (5, 5) with a NaN time, which is
    // accepted and means no pick.
    const double rows[] = {1000, 20, 140.5, 1298, 149, 300, 1010, 25, std::nan("")};
    std::vector<float> surface;
    std::string error;
    ASSERT_EQ(vvHorizonReader::surfaceFromRows(grid, rows, 3, &surface, &error), vvInterpStatus::OK)
        << error;
    ASSERT_EQ(surface.size(), std::size_t(N0) * N1);
    EXPECT_EQ(surface[0], 140.5f);
    EXPECT_EQ(surface[std::size_t(149) * N1 + 129], 300.0f);
    EXPECT_TRUE(std::isnan(surface[std::size_t(5) * N1 + 5]));
    // Cell (0, 1) appears in no row, and cells not named are left without a pick.
    EXPECT_TRUE(std::isnan(surface[1]));

    struct Case {
        const char* what;
        double row[3];
    };
    // Inline 1001 would be index 0.5, 998 index -1, and crossline 150 index 130, one past the end.
    // A NaN is refused as a line number although it is accepted as a time.
    const Case bad[] = {
        {"between inlines", {1001, 20, 100}},           {"before the first inline", {998, 20, 100}},
        {"after the last crossline", {1000, 150, 100}}, {"infinite time", {1000, 20, HUGE_VAL}},
        {"NaN line", {std::nan(""), 20, 100}},
    };
    for (const Case& c : bad) {
        // The odd size of 3 makes it visible whether a refused call touched the surface.
        surface.assign(3, 1.0f);
        error.clear();
        EXPECT_EQ(vvHorizonReader::surfaceFromRows(grid, c.row, 1, &surface, &error),
                  vvInterpStatus::BAD_REQUEST)
            << c.what;
        EXPECT_EQ(surface.size(), 3u) << c.what;
        // Picks are counted from 1 in the message, so the only row is pick 1.
        EXPECT_NE(error.find("pick 1"), std::string::npos) << c.what << ": " << error;
    }
    // Two times for one cell are refused rather than the later one winning, and the message points
    // at the second of the pair.
    const double twice[] = {1000, 20, 100, 1000, 20, 104};
    EXPECT_EQ(vvHorizonReader::surfaceFromRows(grid, twice, 2, &surface, &error),
              vvInterpStatus::BAD_REQUEST);
    EXPECT_NE(error.find("pick 2"), std::string::npos) << error;
}

} // namespace
