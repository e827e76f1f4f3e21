#pragma once

#include <cstddef>
#include <cstdint>

// Where samples lie in the bricked file's 64 x 64 x 64 bricks and in the tool's dense grids.
//
// Dense grids in the tool are trace-contiguous: sample (x, y, z) of a grid of dims
// (d0, d1, d2) is element (x * d1 + y) * d2 + z, and a grid's trace mask has one byte per
// trace at x * d1 + y. This is the reader's trace-order layout, so boxes read through the
// library and grids built by the tool can be compared element for element.
class BrickLayout {
public:
    static constexpr int EDGE = 64;
    static constexpr int BRICK_SAMPLES = EDGE * EDGE * EDGE;
    static constexpr int TILE_BYTES = EDGE * EDGE;

    // Trace number of (u, v) inside a brick: column blocks of 8 x 8 traces.
    static int traceIndex(int u, int v) {
        return (u / 8) * 512 + (v / 8) * 64 + (u % 8) * 8 + (v % 8);
    }

    static std::size_t denseIndex(const int dims[3], int x, int y, int z) {
        return (static_cast<std::size_t>(x) * static_cast<std::size_t>(dims[1]) +
                static_cast<std::size_t>(y)) *
                   static_cast<std::size_t>(dims[2]) +
               static_cast<std::size_t>(z);
    }
};
