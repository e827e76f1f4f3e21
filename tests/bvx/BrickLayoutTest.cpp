#include "format/BrickLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(BrickLayout, TraceNumbersFollowTheColumnBlocks) {
    struct Case {
        int u, v, t;
    };
    const Case cases[] = {{0, 0, 0},     {0, 1, 1},   {1, 0, 8},
                          {0, 8, 64},    {8, 0, 512}, {9, 10, 512 + 64 + 8 + 2},
                          {63, 63, 4095}};
    for (const Case& c : cases)
        EXPECT_EQ(BrickLayout::traceIndex(c.u, c.v), c.t) << c.u << ", " << c.v;
}

TEST(BrickLayout, PackPlacesSamplesAndPadsTheEdgeBrick) {
    const int dims[3] = {70, 3, 66};
    std::vector<std::int16_t> dense(static_cast<std::size_t>(dims[0]) * dims[1] * dims[2]);
    for (std::size_t k = 0; k < dense.size(); ++k)
        dense[k] = static_cast<std::int16_t>(k % 30000);
    std::vector<std::int16_t> brick(BrickLayout::BRICK_SAMPLES);
    // Brick (1, 0, 1): x 64..69, y 0..2, z 64..65 exist; the rest is padding.
    BrickLayout::pack(dense.data(), dims, 1, 0, 1, std::int16_t(-5), brick.data());
    const auto sample = [&](int u, int v, int w) {
        return brick[static_cast<std::size_t>(BrickLayout::traceIndex(u, v)) * 64 + w];
    };
    EXPECT_EQ(sample(0, 0, 0), dense[BrickLayout::denseIndex(dims, 64, 0, 64)]);
    EXPECT_EQ(sample(5, 2, 1), dense[BrickLayout::denseIndex(dims, 69, 2, 65)]);
    EXPECT_EQ(sample(5, 2, 2), -5); // past the last sample
    EXPECT_EQ(sample(6, 0, 0), -5); // past the last inline
    EXPECT_EQ(sample(0, 3, 0), -5); // past the last crossline
}

TEST(BrickLayout, MaskTilesMarkTracesOutsideTheGridDead) {
    const int dims[3] = {66, 2, 1};
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(dims[0]) * dims[1], 1);
    mask[65 * 2 + 1] = 0;
    std::vector<std::uint8_t> tile(BrickLayout::TILE_BYTES, 0xEE);
    BrickLayout::packMask(mask.data(), dims, 1, 0, tile.data());
    EXPECT_EQ(tile[BrickLayout::traceIndex(0, 0)], 1);
    EXPECT_EQ(tile[BrickLayout::traceIndex(1, 0)], 1);
    EXPECT_EQ(tile[BrickLayout::traceIndex(1, 1)], 0);
    EXPECT_EQ(tile[BrickLayout::traceIndex(2, 0)], 0);
    EXPECT_EQ(tile[BrickLayout::traceIndex(0, 2)], 0);
}

TEST(BrickLayout, UniformMeansTheSameBits) {
    std::vector<float> brick(BrickLayout::BRICK_SAMPLES, 0.0f);
    EXPECT_TRUE(BrickLayout::isUniform(brick.data(), 0.0f));
    brick[BrickLayout::BRICK_SAMPLES - 1] = -0.0f; // equal as a number, not as a constant brick
    EXPECT_FALSE(BrickLayout::isUniform(brick.data(), 0.0f));
    std::vector<std::int8_t> codes(BrickLayout::BRICK_SAMPLES, 3);
    EXPECT_FALSE(BrickLayout::isUniform(codes.data(), std::int8_t(0)));
}

} // namespace
