#include "OivVolumeNodes/vv/vvBrickLayout.h"

#include <gtest/gtest.h>

namespace {

struct PlaceCase {
    int u, v, w;
    int block;   // column block
    int trace;   // trace number, the byte of the mask tile
    int sample;  // sample in the whole brick
    int inBlock; // sample in its column block
};

// Worked by hand from the file's layout: blocks of 8 x 8 traces of 64 samples, u slowest.
const PlaceCase PLACES[] = {
    {0, 0, 0, 0, 0, 0, 0},
    {0, 0, 63, 0, 0, 63, 63},
    {0, 1, 0, 0, 1, 64, 64},
    {1, 0, 0, 0, 8, 512, 512},
    {7, 7, 1, 0, 63, 4033, 4033},
    {0, 8, 0, 1, 64, 4096, 0},
    {8, 0, 0, 8, 512, 32768, 0},
    {9, 10, 3, 9, 586, 37507, 643},
    {63, 63, 63, 63, 4095, 262143, 4095},
};

TEST(vvBrickLayout, PlacesSamplesAndTracesAsTheFileStoresThem) {
    for (const PlaceCase& c : PLACES) {
        SCOPED_TRACE(testing::Message() << "(" << c.u << ", " << c.v << ", " << c.w << ")");
        EXPECT_EQ(vvBrickLayout::blockIndex(c.u, c.v), c.block);
        EXPECT_EQ(vvBrickLayout::traceIndex(c.u, c.v), c.trace);
        EXPECT_EQ(vvBrickLayout::sampleIndex(c.u, c.v, c.w), c.sample);
        EXPECT_EQ(vvBrickLayout::sampleInBlock(c.u, c.v, c.w), c.inBlock);
    }
}

TEST(vvBrickLayout, SizesOfBricksBlocksAndTiles) {
    EXPECT_EQ(vvBrickLayout::BRICK_SAMPLES, 262144);
    EXPECT_EQ(vvBrickLayout::BLOCK_SAMPLES, 4096);
    EXPECT_EQ(vvBrickLayout::BLOCKS_PER_BRICK, 64);
    EXPECT_EQ(vvBrickLayout::MASK_TILE_BYTES, 4096);
    EXPECT_EQ(vvBrickLayout::MASK_BLOCK_BYTES, 64);
}

} // namespace
