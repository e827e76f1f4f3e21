#include "format/LevelBuilder.h"

#include "format/BrickLayout.h"

#include <cmath>
#include <cstddef>
#include <type_traits>

namespace {

template <class T> struct Accumulator {
    using Sum = std::conditional_t<std::is_floating_point_v<T>, double, std::int64_t>;

    static T mean(Sum sum, int count) {
        if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(sum / count);
        } else {
            // Exact when the true mean is a tie: n <= 8 keeps k + 0.5 representable.
            return static_cast<T>(std::nearbyint(static_cast<double>(sum) / count));
        }
    }
};

} // namespace

void LevelBuilder::nextDims(const int dims[3], int out[3]) {
    for (int a = 0; a < 3; ++a)
        out[a] = (dims[a] + 1) / 2;
}

template <class T>
void LevelBuilder::reduceRows(const T* src, const std::uint8_t* srcMask, const int srcDims[3],
                              T fill, T* dst, std::uint8_t* dstMask, int xBegin, int xEnd) {
    using Sum = typename Accumulator<T>::Sum;
    int dims[3];
    nextDims(srcDims, dims);
    const std::size_t sz = static_cast<std::size_t>(srcDims[2]);

    for (int X = xBegin; X < xEnd && X < dims[0]; ++X) {
        for (int Y = 0; Y < dims[1]; ++Y) {
            const T* live[4];
            int n = 0;
            for (int i = 0; i < 2; ++i) {
                const int x = 2 * X + i;
                if (x >= srcDims[0])
                    break;
                for (int j = 0; j < 2; ++j) {
                    const int y = 2 * Y + j;
                    if (y >= srcDims[1])
                        break;
                    if (srcMask[static_cast<std::size_t>(x) * srcDims[1] + y])
                        live[n++] = src + BrickLayout::denseIndex(srcDims, x, y, 0);
                }
            }
            T* out = dst + BrickLayout::denseIndex(dims, X, Y, 0);
            dstMask[static_cast<std::size_t>(X) * dims[1] + Y] = n > 0 ? 1 : 0;
            if (n == 0) {
                for (int Z = 0; Z < dims[2]; ++Z)
                    out[Z] = fill;
                continue;
            }
            for (int Z = 0; Z < dims[2]; ++Z) {
                const std::size_t z = 2 * static_cast<std::size_t>(Z);
                const bool pair = z + 1 < sz;
                Sum sum = 0;
                for (int t = 0; t < n; ++t) {
                    sum += static_cast<Sum>(live[t][z]);
                    if (pair)
                        sum += static_cast<Sum>(live[t][z + 1]);
                }
                out[Z] = Accumulator<T>::mean(sum, n * (pair ? 2 : 1));
            }
        }
    }
}

#define BVX_INSTANTIATE(T)                                                                         \
    template void LevelBuilder::reduceRows<T>(const T*, const std::uint8_t*, const int[3], T, T*,  \
                                              std::uint8_t*, int, int);
BVX_INSTANTIATE(std::int8_t)
BVX_INSTANTIATE(std::uint8_t)
BVX_INSTANTIATE(std::int16_t)
BVX_INSTANTIATE(std::uint16_t)
BVX_INSTANTIATE(float)
#undef BVX_INSTANTIATE
