#pragma once

#include "OivVolumeNodes/vv/vvBrickedFileWriter.h"

#include <cstdint>

// The level-of-detail rule of files that bvx writes, as `bvx check` applies it: the
// library's writer owns the rule (vvBrickedFileWriter::reduce, which documents it) and the
// check calls the same code, so both compute every coarser sample in exactly the same way.
//
// Grids are trace-contiguous (see DenseVolume). A box of a level may be reduced on its own
// as long as its origin is even along every axis: the result is the matching box of the
// next level.
class LevelBuilder {
public:
    // Dims of the next level: ceil(d / 2) per axis.
    static void nextDims(const int dims[3], int out[3]);

    template <class T>
    static void reduce(const T* src, const std::uint8_t* srcMask, const int srcDims[3], T fill,
                       T* dst, std::uint8_t* dstMask) {
        vvBrickedFileWriter::reduce(src, srcMask, srcDims, fill, dst, dstMask);
    }
};
