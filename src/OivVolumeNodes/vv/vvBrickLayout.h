#pragma once

// Where the samples of a brick and the bytes of a trace-mask tile lie. A brick holds
// 64 x 64 x 64 samples, u, v and w (0..63) counted along axes 0, 1 and 2. It is made of 64
// column blocks of 8 x 8 traces; block p = (u / 8) * 8 + v / 8 is stored whole at sample
// p * 4096, its traces follow each other in the order (u % 8) * 8 + v % 8, and each trace
// holds its 64 samples in increasing w. A mask tile has one byte per trace of a brick
// column, in the same trace order, so byte t belongs to the trace whose samples start at
// sample t * 64.
struct vvBrickLayout {
    // Enumerators rather than static data: a DLL user may bind them to references.
    enum : int {
        BRICK_EDGE = 64,                                // samples along each axis
        BLOCK_EDGE = 8,                                 // traces along axes 0 and 1 of a block
                                                        // (the shifts below rely on 8)
        BLOCKS_ALONG = BRICK_EDGE / BLOCK_EDGE,         // blocks along axes 0 and 1
        BLOCKS_PER_BRICK = BLOCKS_ALONG * BLOCKS_ALONG, // 64
        TRACES_PER_BLOCK = BLOCK_EDGE * BLOCK_EDGE,     // 64
        TRACES_PER_BRICK = BRICK_EDGE * BRICK_EDGE,     // 4096
        BLOCK_SAMPLES = TRACES_PER_BLOCK * BRICK_EDGE,  // 4096
        BRICK_SAMPLES = TRACES_PER_BRICK * BRICK_EDGE,  // 262144
        MASK_TILE_BYTES = TRACES_PER_BRICK,             // one byte per trace
        MASK_BLOCK_BYTES = TRACES_PER_BLOCK,            // the bytes of one column block
    };

    // The index functions take places within a brick, 0..63, which lets them use shifts and
    // masks in the read engine's inner loops.

    // Column block of trace (u, v).
    static constexpr int blockIndex(int u, int v) { return (u >> 3) * BLOCKS_ALONG + (v >> 3); }
    // Place of trace (u, v) among the traces of its column block.
    static constexpr int traceInBlock(int u, int v) { return (u & 7) * BLOCK_EDGE + (v & 7); }
    // Trace number of (u, v) in a brick: its byte in the mask tile.
    static constexpr int traceIndex(int u, int v) {
        return blockIndex(u, v) * TRACES_PER_BLOCK + traceInBlock(u, v);
    }
    // Sample (u, v, w) in a whole brick.
    static constexpr int sampleIndex(int u, int v, int w) {
        return traceIndex(u, v) * BRICK_EDGE + w;
    }
    // Sample (u, v, w) in the column block that holds it, as a block read delivers it.
    static constexpr int sampleInBlock(int u, int v, int w) {
        return traceInBlock(u, v) * BRICK_EDGE + w;
    }
};

static_assert(vvBrickLayout::sampleIndex(63, 63, 63) == vvBrickLayout::BRICK_SAMPLES - 1,
              "brick layout");
static_assert(vvBrickLayout::sampleIndex(9, 10, 3) ==
                  vvBrickLayout::blockIndex(9, 10) * vvBrickLayout::BLOCK_SAMPLES +
                      vvBrickLayout::sampleInBlock(9, 10, 3),
              "a block is stored whole");
