#pragma once

#include <cstdint>

// The level-of-detail rule of files that bvx writes, shared by the writer and `bvx check`
// so that both compute every coarser sample in exactly the same way.
//
// Level k + 1 sample (X, Y, Z) is the average of the level-k samples (2X + i, 2Y + j,
// 2Z + l), i, j, l in {0, 1}, that lie inside the level-k grid and belong to live traces.
// A level k + 1 trace is live when any of its (up to four) level-k traces is live; a dead
// one holds the fill code (the code of physical zero). Integer formats average their
// codes, which the linear code mapping makes the same as averaging physical values and
// re-encoding, without a second rounding: the sum is exact and the mean is rounded once to
// the nearest code, ties to even. Float samples are summed in double in a fixed order
// (trace by trace, x before y, each trace's two samples in z order) and the mean narrowed to
// float.
//
// Grids are trace-contiguous (see BrickLayout). A box of a level may be reduced on its own
// as long as its origin is even along every axis: the result is the matching box of the
// next level.
class LevelBuilder {
public:
    // Dims of the next level: ceil(d / 2) per axis.
    static void nextDims(const int dims[3], int out[3]);

    template <class T>
    static void reduce(const T* src, const std::uint8_t* srcMask, const int srcDims[3], T fill,
                       T* dst, std::uint8_t* dstMask) {
        reduceRows(src, srcMask, srcDims, fill, dst, dstMask, 0, (srcDims[0] + 1) / 2);
    }
    // The same for the next level's rows X in [xBegin, xEnd) only, so that threads can share
    // the work.
    template <class T>
    static void reduceRows(const T* src, const std::uint8_t* srcMask, const int srcDims[3], T fill,
                           T* dst, std::uint8_t* dstMask, int xBegin, int xEnd);
};
