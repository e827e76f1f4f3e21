/*
 * Copies blocks of a dense grid into the file's brick order and tests bricks for a single value.
 * Dense grids and bricks both keep a trace's samples together, so packing moves whole runs and
 * only the order of the traces changes.
 */
#include "format/BrickLayout.h"

#include <algorithm>
#include <cstring>

// Brick payloads travel as the host's bytes, as the library reads them; the format's
// little-endian payload therefore needs a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "bvx needs a little-endian host");

// Parts of the brick beyond the grid get `fill`, so edge bricks are complete.
template <class T>
void BrickLayout::pack(const T* dense, const int dims[3], int bx, int by, int bz, T fill,
                       T* brick) {
    const int x0 = bx * EDGE;
    const int y0 = by * EDGE;
    const int z0 = bz * EDGE;
    // Samples of this brick that exist: with 400 samples, brick 6 starts at 384 and has 16,
    // leaving 48 to fill.
    const int zCount = std::max(0, std::min(EDGE, dims[2] - z0));
    for (int u = 0; u < EDGE; ++u) {
        for (int v = 0; v < EDGE; ++v) {
            T* out = brick + static_cast<std::size_t>(traceIndex(u, v)) * EDGE;
            const int x = x0 + u;
            const int y = y0 + v;
            int copied = 0;
            if (x < dims[0] && y < dims[1] && zCount > 0) {
                std::memcpy(out, dense + denseIndex(dims, x, y, z0),
                            static_cast<std::size_t>(zCount) * sizeof(T));
                copied = zCount;
            }
            std::fill(out + copied, out + EDGE, fill);
        }
    }
}

// Uses the same trace order as pack(), so tile byte n belongs to trace n of the brick. Nonzero
// bytes become 1, and traces outside the grid 0.
void BrickLayout::packMask(const std::uint8_t* mask, const int dims[3], int bx, int by,
                           std::uint8_t* tile) {
    for (int u = 0; u < EDGE; ++u) {
        for (int v = 0; v < EDGE; ++v) {
            const int x = bx * EDGE + u;
            const int y = by * EDGE + v;
            const bool inside = x < dims[0] && y < dims[1];
            tile[traceIndex(u, v)] =
                inside && mask[static_cast<std::size_t>(x) * dims[1] + y] ? 1 : 0;
        }
    }
}

// Compares bytes, not values: -0.0 differs from 0.0, and a NaN matches an identical NaN.
template <class T> bool BrickLayout::isUniform(const T* brick, T fill) {
    for (int i = 0; i < BRICK_SAMPLES; ++i) {
        if (std::memcmp(&brick[i], &fill, sizeof(T)) != 0)
            return false;
    }
    return true;
}

// The template bodies live in this source file, so a further sample type needs its own line here
// to link.
#define BVX_INSTANTIATE(T)                                                                         \
    template void BrickLayout::pack<T>(const T*, const int[3], int, int, int, T, T*);              \
    template bool BrickLayout::isUniform<T>(const T*, T);
BVX_INSTANTIATE(std::int8_t)
BVX_INSTANTIATE(std::uint8_t)
BVX_INSTANTIATE(std::int16_t)
BVX_INSTANTIATE(std::uint16_t)
BVX_INSTANTIATE(float)
#undef BVX_INSTANTIATE
