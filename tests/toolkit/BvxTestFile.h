#pragma once

// Whole levels and masks of small bricked files for the adaptor's tests.

#include "BrickFileWriter.h"

#include <functional>

namespace bvxtest {

using testsupport::BrickFileWriter;
using testsupport::makeInfo;

// Stored value of a sample, given its level and its place (axes 0, 1, 2) in that level's
// grid; integer formats take it as their code.
using SampleFn = std::function<double(int level, int a0, int a1, int a2)>;

// Every brick of the level.
inline bool writeLevel(BrickFileWriter& w, int level, const SampleFn& value) {
    bool ok = true;
    for (int bz = 0; bz < w.bricks(level, 2); ++bz)
        for (int by = 0; by < w.bricks(level, 1); ++by)
            for (int bx = 0; bx < w.bricks(level, 0); ++bx)
                ok = w.brick(bx, by, bz, level, [&](int x, int y, int z) {
                    return value(level, x, y, z);
                }) && ok;
    return ok;
}

// A mask tile for every column of every level: all traces live except those that
// dead(level, a0, a1) names.
inline bool writeMasks(BrickFileWriter& w,
                       const std::function<bool(int level, int a0, int a1)>& dead = {}) {
    bool ok = true;
    for (int level = 0; level < w.levelCount(); ++level)
        for (int by = 0; by < w.bricks(level, 1); ++by)
            for (int bx = 0; bx < w.bricks(level, 0); ++bx)
                ok = w.mask(bx, by, level, [&](int u, int v) {
                    return static_cast<unsigned char>(
                        !(dead && dead(level, 64 * bx + u, 64 * by + v)));
                }) && ok;
    return ok;
}

} // namespace bvxtest
