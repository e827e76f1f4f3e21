/*
 * Checks that traces are numbered in 8 by 8 blocks, with v running faster than u both inside a
 * block and from block to block.
 */
#include "format/BrickLayout.h"

#include <gtest/gtest.h>

namespace {

TEST(BrickLayout, TraceNumbersFollowTheColumnBlocks) {
    struct Case {
        int u, v, t;
    };
    // For (9, 10), block (1, 1) adds 512 + 64 and place (1, 2) inside it adds 8 + 2, giving 586.
    const Case cases[] = {{0, 0, 0},     {0, 1, 1},   {1, 0, 8},
                          {0, 8, 64},    {8, 0, 512}, {9, 10, 512 + 64 + 8 + 2},
                          {63, 63, 4095}};
    for (const Case& c : cases)
        EXPECT_EQ(BrickLayout::traceIndex(c.u, c.v), c.t) << c.u << ", " << c.v;
}

} // namespace
