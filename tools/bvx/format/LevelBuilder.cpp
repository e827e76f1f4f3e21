/*
 * Halves a level's dims per axis, rounding up: 5 samples become 3.
 */
#include "format/LevelBuilder.h"

#include "OivVolumeNodes/vv/vvLevelGeometry.h"

void LevelBuilder::nextDims(const int dims[3], int out[3]) {
    for (int a = 0; a < 3; ++a)
        out[a] = vvLevelGeometry::levelSamples(dims[a], 1);
}
