/*
 * Checks the step that makes a coarser level by averaging boxes of up to 2 x 2 x 2 samples.
 * nextDims gives the coarse size, which the caller uses to allocate the outputs, and reduce then
 * fills samples and trace mask together. The cases cover odd edges, dead traces, rounding of
 * halves and the reduction of part of a volume. Small grids have expected values worked out by
 * hand; the last test compares two reductions of the same random data.
 */
#include "format/LevelBuilder.h"
#include "format/DenseVolume.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Each size becomes (n + 1) / 2, so 9 gives 5 with a lone sample in the last box, and an axis of
// size 1 stays at 1.
TEST(LevelBuilder, NextDimsRoundUp) {
    const int dims[3] = {70, 1, 9};
    int next[3];
    LevelBuilder::nextDims(dims, next);
    EXPECT_EQ(next[0], 35);
    EXPECT_EQ(next[1], 1);
    EXPECT_EQ(next[2], 5);
}

// A 3 x 2 x 3 grid: the coarse grid is 2 x 1 x 2, with a lone edge trace at x = 2 and a
// lone edge sample at z = 2.
struct Grid {
    int dims[3] = {3, 2, 3};
    std::vector<std::int16_t> samples;
    std::vector<std::uint8_t> mask;
    // All six traces start live. A sample's value spells its position, so 212 is x = 2, y = 1, z =
    // 2, and a wrong neighbour in a mean shows up in the result.
    Grid() : samples(18), mask(6, 1) {
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 2; ++y)
                for (int z = 0; z < 3; ++z)
                    samples[DenseVolume::index(dims, x, y, z)] =
                        static_cast<std::int16_t>(100 * x + 10 * y + z);
    }
    std::int16_t at(int x, int y, int z) const {
        return samples[DenseVolume::index(dims, x, y, z)];
    }
};

TEST(LevelBuilder, AveragesTheSamplesThatExist) {
    Grid g;
    // The coarse grid has 2 * 1 * 2 samples and 2 * 1 traces; reduce gets bare pointers, so both
    // outputs must already have these sizes.
    std::vector<std::int16_t> out(4);
    std::vector<std::uint8_t> mask(2);
    LevelBuilder::reduce(g.samples.data(), g.mask.data(), g.dims, std::int16_t(-7), out.data(),
                         mask.data());
    const int coarse[3] = {2, 1, 2};
    // (0,0,0): x 0..1, y 0..1, z 0..1: mean of 0,1,10,11,100,101,110,111 = 55.5 -> 56 (even).
    EXPECT_EQ(out[DenseVolume::index(coarse, 0, 0, 0)], 56);
    // (0,0,1): only z = 2 exists: mean of 2, 12, 102, 112 = 57.
    EXPECT_EQ(out[DenseVolume::index(coarse, 0, 0, 1)], 57);
    // (1,0,0): only x = 2: mean of 200, 201, 210, 211 = 205.5 -> 206 (even).
    EXPECT_EQ(out[DenseVolume::index(coarse, 1, 0, 0)], 206);
    // (1,0,1): x = 2, z = 2: mean of 202, 212 = 207.
    EXPECT_EQ(out[DenseVolume::index(coarse, 1, 0, 1)], 207);
    // A coarse trace is live as soon as one of its fine traces is.
    EXPECT_EQ(mask[0], 1);
    EXPECT_EQ(mask[1], 1);
}

// Dead traces must drop out of both the sum and the divisor; counting them as zeros would pull the
// mean down.
TEST(LevelBuilder, DeadTracesAreLeftOutAndAllDeadGivesTheFill) {
    Grid g;
    // Trace (0, 1), (1, 0), (1, 1) dead: only trace (0, 0) feeds coarse trace (0, 0).
    g.mask[0 * 2 + 1] = 0;
    // The mask holds one byte per trace at x * 2 + y, with 2 being the size of axis 1.
    g.mask[1 * 2 + 0] = 0;
    g.mask[1 * 2 + 1] = 0;
    // Both traces at x = 2 dead: coarse trace (1, 0) is dead and holds the fill.
    g.mask[2 * 2 + 0] = 0;
    g.mask[2 * 2 + 1] = 0;
    std::vector<std::int16_t> out(4);
    std::vector<std::uint8_t> mask(2);
    LevelBuilder::reduce(g.samples.data(), g.mask.data(), g.dims, std::int16_t(-7), out.data(),
                         mask.data());
    const int coarse[3] = {2, 1, 2};
    EXPECT_EQ(out[DenseVolume::index(coarse, 0, 0, 0)], 0); // mean of 0, 1 = 0.5 -> 0
    // One live trace and one existing sample leave a single value, which must pass through
    // unchanged.
    EXPECT_EQ(out[DenseVolume::index(coarse, 0, 0, 1)], g.at(0, 0, 2));
    // The fill is the -7 handed to reduce, a value that no sample of the grid has.
    EXPECT_EQ(out[DenseVolume::index(coarse, 1, 0, 0)], -7);
    EXPECT_EQ(out[DenseVolume::index(coarse, 1, 0, 1)], -7);
    EXPECT_EQ(mask[0], 1);
    EXPECT_EQ(mask[1], 0);
}

TEST(LevelBuilder, RoundsHalfCodesToEven) {
    struct Case {
        std::int8_t a, b;
        std::int8_t mean;
    };
    // The means are 2.5, 3.5, -2.5, -3.5, 127 and -127.5. Halves go to the even neighbour on both
    // sides of zero, so 2.5 gives 2 but 3.5 gives 4. The sums 254 and -255 do not fit in int8, so
    // the averaging has to use a wider type.
    const Case cases[] = {{2, 3, 2},    {3, 4, 4},       {-3, -2, -2},
                          {-4, -3, -4}, {127, 127, 127}, {-128, -127, -128}};
    for (const Case& c : cases) {
        const int dims[3] = {1, 1, 2};
        const std::int8_t samples[2] = {c.a, c.b};
        const std::uint8_t live = 1;
        std::int8_t out = 0;
        std::uint8_t mask = 0;
        LevelBuilder::reduce(samples, &live, dims, std::int8_t(0), &out, &mask);
        // The unary plus turns the int8 into an int, so that the message shows a number and not a
        // character.
        EXPECT_EQ(out, c.mean) << +c.a << " and " << +c.b;
    }
}

TEST(LevelBuilder, FloatsAverageInDouble) {
    const int dims[3] = {2, 1, 1};
    const float samples[2] = {1.0f, 2.0f};
    const std::uint8_t live[2] = {1, 1};
    float out = 0.0f;
    std::uint8_t mask = 0;
    LevelBuilder::reduce(samples, live, dims, 0.0f, &out, &mask);
    // Floats keep the half; the rounding to even applies to integer codes.
    EXPECT_EQ(out, 1.5f);
}

// `bvx check` reduces one even-aligned box at a time; it must get what the writer got by
// reducing the whole level.
TEST(LevelBuilder, EvenAlignedBoxesReduceToTheMatchingCoarseBox) {
    const int dims[3] = {37, 22, 19};
    // A fixed seed makes the generator yield the same numbers on each run.
    std::mt19937 rng(3);
    std::vector<float> samples(static_cast<std::size_t>(dims[0]) * dims[1] * dims[2]);
    for (float& s : samples)
        s = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(dims[0]) * dims[1]);
    // About one trace in four is dead, so live and dead traces mix within the same coarse trace.
    for (auto& m : mask)
        m = rng() % 4 != 0;
    int coarse[3];
    LevelBuilder::nextDims(dims, coarse);
    std::vector<float> whole(static_cast<std::size_t>(coarse[0]) * coarse[1] * coarse[2]);
    std::vector<std::uint8_t> wholeMask(static_cast<std::size_t>(coarse[0]) * coarse[1]);
    LevelBuilder::reduce(samples.data(), mask.data(), dims, 0.0f, whole.data(), wholeMask.data());

    // The origin must be even on each axis, or the box would pair samples differently from the
    // whole volume. Halved, it is (8, 3, 5) in the coarse grid.
    const int origin[3] = {16, 6, 10};
    // 16 + 21 = 37 and 10 + 9 = 19, so the odd sizes end in the same lone edge samples as the
    // whole volume. An odd size ending earlier would cut a pair in two.
    const int size[3] = {21, 16, 9}; // reaches the far edge on axes 0 and 2
    std::vector<float> box(static_cast<std::size_t>(size[0]) * size[1] * size[2]);
    std::vector<std::uint8_t> boxMask(static_cast<std::size_t>(size[0]) * size[1]);
    for (int x = 0; x < size[0]; ++x)
        for (int y = 0; y < size[1]; ++y) {
            boxMask[static_cast<std::size_t>(x) * size[1] + y] =
                mask[static_cast<std::size_t>(origin[0] + x) * dims[1] + origin[1] + y];
            for (int z = 0; z < size[2]; ++z)
                box[DenseVolume::index(size, x, y, z)] =
                    samples[DenseVolume::index(dims, origin[0] + x, origin[1] + y, origin[2] + z)];
        }
    // The part is 11 x 8 x 5, which from (8, 3, 5) ends exactly at the coarse size of 19 x 11 x
    // 10.
    int part[3];
    LevelBuilder::nextDims(size, part);
    std::vector<float> reduced(static_cast<std::size_t>(part[0]) * part[1] * part[2]);
    std::vector<std::uint8_t> reducedMask(static_cast<std::size_t>(part[0]) * part[1]);
    LevelBuilder::reduce(box.data(), boxMask.data(), size, 0.0f, reduced.data(),
                         reducedMask.data());
    for (int x = 0; x < part[0]; ++x)
        for (int y = 0; y < part[1]; ++y) {
            // Both comparisons are exact, without a tolerance: the same inputs must give the same
            // floats, whichever way the box was cut out.
            ASSERT_EQ(reducedMask[static_cast<std::size_t>(x) * part[1] + y],
                      wholeMask[static_cast<std::size_t>(origin[0] / 2 + x) * coarse[1] +
                                origin[1] / 2 + y]);
            for (int z = 0; z < part[2]; ++z)
                ASSERT_EQ(reduced[DenseVolume::index(part, x, y, z)],
                          whole[DenseVolume::index(coarse, origin[0] / 2 + x, origin[1] / 2 + y,
                                                   origin[2] / 2 + z)]);
        }
}

} // namespace
