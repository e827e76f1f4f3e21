/*
 * Checks how vvLevelGeometry turns a volume size into a pyramid of 64-sample bricks and numbers
 * the bricks and mask columns of every level in two flat directories. build() comes first, and the
 * level, slot, count and index queries then read the tables it made. Levels count from the finest,
 * slots from the coarsest, so slotOfLevel() links the two orders. A table of sizes with
 * hand-worked results covers the layout, while separate tests cover the index formula, arguments
 * out of range and the limits of 32-bit counts.
 */
#include "OivVolumeNodes/vv/vvLevelGeometry.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <set>
#include <vector>

namespace {

using Counts = std::array<int, 3>;

// One volume size with the tables expected from it. A mask column spans axis 2, so a level adds
// its axis 0 count times its axis 1 count to the masks, whatever its depth.
struct GeometryCase {
    const char* name;
    std::array<std::int32_t, 3> size;
    // Counts per level, level 0 first.
    std::vector<Counts> levels;
    // Bases per slot, coarsest first.
    std::vector<int> brickBases;
    int brickCount;
    std::vector<int> maskBases;
    int maskCount;
};

// Each coarser level halves the brick counts, rounding up, until every axis is at most 1. In the
// worked example the levels hold 320, 48, 8, 2 and 1 bricks; summed from the coarsest they give
// the bases 0, 1, 3, 11, 59 and the total 379.
const GeometryCase GEOMETRY_CASES[] = {
    {"WorkedExample",
     {300, 200, 1000},
     {{5, 4, 16}, {3, 2, 8}, {2, 1, 4}, {1, 1, 2}, {1, 1, 1}},
     {0, 1, 3, 11, 59},
     379,
     {0, 1, 2, 4, 10},
     30},
    {"OneBrick", {64, 64, 64}, {{1, 1, 1}}, {0}, 1, {0}, 1},
    {"OneSampleOverABrick", {65, 64, 64}, {{2, 1, 1}, {1, 1, 1}}, {0, 1}, 3, {0, 1}, 3},
    {"SingleSample", {1, 1, 1}, {{1, 1, 1}}, {0}, 1, {0}, 1},
    {"AllZero", {0, 0, 0}, {{0, 0, 0}}, {0}, 0, {0}, 0},
    // No samples along the trace: columns exist, bricks do not.
    {"EmptyTraces", {128, 64, 0}, {{2, 1, 0}, {1, 1, 0}}, {0, 0}, 0, {0, 1}, 3},
    {"ThreeAlongAxis0", {129, 1, 1}, {{3, 1, 1}, {2, 1, 1}, {1, 1, 1}}, {0, 1, 3}, 6, {0, 1, 3}, 6},
    {"LongTraces",
     {64, 64, 64 * 9},
     {{1, 1, 9}, {1, 1, 5}, {1, 1, 3}, {1, 1, 2}, {1, 1, 1}},
     {0, 1, 3, 6, 11},
     20,
     {0, 1, 2, 3, 4},
     5},
};

class GeometryTable : public testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryTable, LevelsCountsBasesAndLengths) {
    const GeometryCase& c = GetParam();
    vvLevelGeometry g;
    ASSERT_TRUE(g.build(c.size.data()));
    const int levels = static_cast<int>(c.levels.size());
    ASSERT_EQ(g.levelCount(), levels);
    for (int level = 0; level < levels; ++level) {
        // With five levels, level 0 is slot 4 and level 4 is slot 0.
        const int slot = levels - 1 - level;
        EXPECT_EQ(g.slotOfLevel(level), slot);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(g.levelBricks(level, a), c.levels[level][a]) << "level " << level;
            EXPECT_EQ(g.slotBricks(slot, a), c.levels[level][a]) << "slot " << slot;
        }
    }
    for (int s = 0; s < levels; ++s) {
        EXPECT_EQ(g.brickBase(s), c.brickBases[s]) << "slot " << s;
        EXPECT_EQ(g.maskBase(s), c.maskBases[s]) << "slot " << s;
    }
    EXPECT_EQ(g.brickCount(), c.brickCount);
    EXPECT_EQ(g.maskCount(), c.maskCount);
}

INSTANTIATE_TEST_SUITE_P(vvLevelGeometryTest, GeometryTable, testing::ValuesIn(GEOMETRY_CASES),
                         [](const testing::TestParamInfo<GeometryCase>& info) {
                             // The name becomes part of the test name, so it must be unique and
                             // hold only letters and digits.
                             return std::string(info.param.name);
                         });

// Counts the halvings, rounded up, down to one brick, plus the starting level: 5, 3, 2, 1 makes
// four levels. A count of 0 still gives one level.
TEST(vvLevelGeometryTest, LevelCountFollowsTheLargestBrickCount) {
    const std::pair<int, int> cases[] = {{0, 1},     {1, 1},     {2, 2},       {3, 3},  {4, 3},
                                         {5, 4},     {8, 4},     {9, 5},       {16, 5}, {17, 6},
                                         {1024, 11}, {1025, 12}, {1 << 25, 26}};
    for (const auto& [m, expected] : cases) {
        EXPECT_EQ(vvLevelGeometry::levelCountFor(m), expected) << "m = " << m;
    }
}

// For INT32_MAX, adding 63 before dividing by 64 would overflow 32 bits, so the rounding up has to
// avoid that sum or use a wider type.
TEST(vvLevelGeometryTest, BricksAlongRoundsUp) {
    const std::pair<std::int32_t, int> cases[] = {
        {0, 0}, {1, 1}, {63, 1}, {64, 1}, {65, 2}, {128, 2}, {INT32_MAX, 1 << 25}};
    for (const auto& [size, expected] : cases) {
        EXPECT_EQ(vvLevelGeometry::bricksAlong(size), expected) << "size " << size;
    }
}

// Every brick of every level of the worked example has its own entry, and the entries fill
// the directory without a gap; the same holds for the mask columns.
TEST(vvLevelGeometryTest, IndicesOfTheWorkedExampleCoverEachDirectoryExactlyOnce) {
    const std::int32_t size[3] = {300, 200, 1000};
    vvLevelGeometry g;
    ASSERT_TRUE(g.build(size));
    std::set<std::int64_t> bricks;
    std::set<std::int64_t> masks;
    for (int s = 0; s < g.levelCount(); ++s) {
        for (int bz = 0; bz < g.slotBricks(s, 2); ++bz) {
            for (int by = 0; by < g.slotBricks(s, 1); ++by) {
                for (int bx = 0; bx < g.slotBricks(s, 0); ++bx) {
                    EXPECT_TRUE(bricks.insert(g.brickIndex(bx, by, bz, s)).second);
                    // A mask index has no axis 2 coordinate, so each column is inserted for the
                    // first layer only; a second insertion would report a duplicate.
                    if (bz == 0) {
                        EXPECT_TRUE(masks.insert(g.maskIndex(bx, by, s)).second);
                    }
                }
            }
        }
    }
    // Distinct entries, 379 in number, with minimum 0 and maximum 378, leave no room for a gap.
    // The size is asserted first because an empty set has no first element to read.
    ASSERT_EQ(bricks.size(), 379u);
    EXPECT_EQ(*bricks.begin(), 0);
    EXPECT_EQ(*bricks.rbegin(), 378);
    ASSERT_EQ(masks.size(), 30u);
    EXPECT_EQ(*masks.begin(), 0);
    EXPECT_EQ(*masks.rbegin(), 29);
}

// The index is base + bx + nx * (by + ny * bz). For the last brick of level 0 that is 59 + 4 + 5 *
// (3 + 4 * 15) = 378.
TEST(vvLevelGeometryTest, IndexFormulaAxis0Fastest) {
    const std::int32_t size[3] = {300, 200, 1000};
    vvLevelGeometry g;
    ASSERT_TRUE(g.build(size));
    const int level0 = g.slotOfLevel(0); // (5, 4, 16) bricks, base 59
    EXPECT_EQ(g.brickIndex(0, 0, 0, level0), 59);
    EXPECT_EQ(g.brickIndex(1, 0, 0, level0), 60);
    EXPECT_EQ(g.brickIndex(0, 1, 0, level0), 64);
    EXPECT_EQ(g.brickIndex(0, 0, 1, level0), 79);
    EXPECT_EQ(g.brickIndex(4, 3, 15, level0), 378);
    EXPECT_EQ(g.maskIndex(4, 3, level0), 29);
    // Here bx is past the single brick on axis 0, and the result 3 is also the base of the next
    // slot. An index inside the directory therefore does not prove that its coordinates were in
    // range.
    EXPECT_EQ(g.brickIndex(1, 0, 1, g.slotOfLevel(3)), 1 + 1 + 1); // (1, 1, 2) at base 1
    EXPECT_EQ(g.maskIndex(1, 0, g.slotOfLevel(2)), 2 + 1);         // (2, 1) at base 2
}

// This size gives two levels, so 0 and 1 are the valid levels and slots. Outside them, or for axis
// 3, counts are 0 and indices are -1.
TEST(vvLevelGeometryTest, LevelsAndSlotsOutsideTheTables) {
    const std::int32_t size[3] = {65, 64, 64};
    vvLevelGeometry g;
    ASSERT_TRUE(g.build(size));
    EXPECT_EQ(g.slotOfLevel(-1), -1);
    EXPECT_EQ(g.slotOfLevel(2), -1);
    EXPECT_EQ(g.slotOfLevel(INT32_MIN), -1);
    EXPECT_EQ(g.slotOfLevel(INT32_MAX), -1);
    EXPECT_EQ(g.levelBricks(2, 0), 0);
    EXPECT_EQ(g.slotBricks(0, 3), 0);
    EXPECT_EQ(g.brickIndex(0, 0, 0, 2), -1);
    EXPECT_EQ(g.maskIndex(0, 0, -1), -1);
}

// Level 0 has 2^25 bricks on axis 0, so a coordinate near 2^31 on another axis gives a product
// near 2^56, which needs 64-bit arithmetic. A wrapped 32-bit result could land on a real entry.
TEST(vvLevelGeometryTest, ExtremeBrickCoordinatesStayOutsideWithoutOverflow) {
    const std::int32_t size[3] = {INT32_MAX, 64, 128};
    vvLevelGeometry g;
    ASSERT_TRUE(g.build(size));
    const int s = g.slotOfLevel(0);
    for (int v : {INT32_MAX, INT32_MIN}) {
        for (const std::int64_t index : {g.brickIndex(v, v, v, s), g.brickIndex(0, 0, v, s),
                                         g.brickIndex(0, v, 0, s), g.maskIndex(v, v, s)}) {
            EXPECT_TRUE(index < 0 || index >= g.brickCount()) << index;
        }
    }
}

TEST(vvLevelGeometryTest, LargestSingleAxisVolumeBuilds) {
    const std::int32_t size[3] = {INT32_MAX, 1, 1};
    vvLevelGeometry g;
    ASSERT_TRUE(g.build(size));
    EXPECT_EQ(g.levelCount(), 26);
    EXPECT_EQ(g.levelBricks(0, 0), 1 << 25);
    EXPECT_EQ(g.levelBricks(25, 0), 1);
    EXPECT_EQ(g.brickCount(), (1 << 26) - 1); // 2^25 + 2^24 + ... + 1
}

// Both totals must fit a signed 32-bit int. The size with three INT32_MAX axes asks for 2^75
// bricks, too many even for a 64-bit product.
TEST(vvLevelGeometryTest, RefusesNegativeSizesAndCountsBeyond32Bits) {
    const std::array<std::int32_t, 3> cases[] = {
        {-1, 64, 64},
        {64, -1, 64},
        {64, 64, -1},
        {INT32_MIN, 0, 0},
        {INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MAX, INT32_MAX, 64},        // 2^50 bricks at level 0
        {INT32_MAX, INT32_MAX, 0},         // no bricks, but 2^50 mask columns
        {64 * 2048, 64 * 1024, 64 * 1024}, // 2^31 bricks at level 0 alone
    };
    for (const auto& size : cases) {
        SCOPED_TRACE(testing::Message() << size[0] << "," << size[1] << "," << size[2]);
        vvLevelGeometry g;
        const std::int32_t ok[3] = {300, 200, 1000};
        // Fills the tables first, so that the zeros expected below can come only from the failed
        // build clearing them.
        ASSERT_TRUE(g.build(ok));
        EXPECT_FALSE(g.build(size.data()));
        EXPECT_EQ(g.levelCount(), 0); // left empty, not holding the previous tables
        EXPECT_EQ(g.brickCount(), 0);
        EXPECT_EQ(g.maskCount(), 0);
    }
}

TEST(vvLevelGeometryTest, LargestCountsThatStillFit) {
    // 2^30 bricks at level 0 plus the coarser levels: 2^30 + 2^27 + ... < 2^31.
    const std::int32_t size[3] = {64 * 1024, 64 * 1024, 64 * 1024};
    vvLevelGeometry g;
    ASSERT_TRUE(g.build(size));
    std::int64_t expected = 0;
    // Level k has 2^(10-k) bricks per axis. The sum is 1227133513, and doubling one axis would
    // already reach the refused 2^31 at level 0.
    for (int k = 0; k <= 10; ++k) {
        expected += std::int64_t(1) << (3 * (10 - k));
    }
    EXPECT_EQ(g.brickCount(), expected);
    EXPECT_EQ(g.levelCount(), 11);
}

} // namespace
