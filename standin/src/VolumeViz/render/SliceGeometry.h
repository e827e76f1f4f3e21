#pragma once

// The geometry of one slice draw, which planning a frame's tiles and drawing it share: the
// polygon where the slice cuts the volume, its projection, the level of detail, the part of
// an ortho slice's layer the screen shows (its cut-out) and the screen planes that the row
// scan steps along. Internal to the stand-in.

#include <Inventor/actions/SoGLRenderAction.h>
#include <VolumeViz/nodes/SoVolumeData.h>

#include "../../Inventor/actions/SliceRenderHook.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace standin {

// A polygon corner on screen: pixel position, window depth, 1/w and the level-0 voxel
// coordinates over w (perspective-correct when interpolated linearly on screen).
struct ScreenVertex {
    double x, y, z, invW, uw[3];
};

// A quantity linear on screen.
struct ScreenPlane {
    double a = 0.0, bx = 0.0, by = 0.0;
    double at(double x, double y) const { return a + bx * x + by * y; }
};

// The samples of an ortho slice at its level that the visible part of it can touch: one
// layer, or two with a weight for linear between layers.
struct CutOut {
    int axis = 2;             // the slice's normal
    int axis1 = 0, axis2 = 1; // the in-plane axes
    int origin[2] = {0, 0};   // first level sample along axis1 and axis2
    int count[2] = {0, 0};
    int top[2] = {0, 0}; // the level's last sample along axis1 and axis2
    int layer0 = 0, layer1 = 0;
    double layerWeight = 0.0; // of layer1
    std::size_t samples() const { return static_cast<std::size_t>(count[0]) * count[1]; }
};

struct SliceGeometry {
    SoVolumeData* volume = nullptr;
    SoVolumeData::DataType type = SoVolumeData::UNSIGNED_BYTE;
    SbVec3s dim;
    SbVec3s tileSize;
    int level = 0;
    bool ortho = false;
    bool linear = false;
    std::vector<ScreenVertex> screen;
    ScreenPlane zPlane, wPlane, uPlane[3];
    int rowMin = 0, rowMax = 0; // the rows [rowMin, rowMax) the polygon may cover
    CutOut cut;                 // ortho slices only
};

// Samples a cut-out may hold: a perspective view of a large slice can see far more samples
// than pixels at the level its nearest voxel asks for, and then takes a coarser level.
const std::size_t MAX_CUT_OUT_SAMPLES = std::size_t(1) << 24;

// False where the draw shows nothing: no usable volume, a plane outside the box or the
// view, a slice seen edge-on.
bool sliceGeometry(const SoGLRenderAction::SliceDraw& draw, const FrameTarget& target,
                   SliceGeometry& geometry);

// The level of detail for a voxel that spans pixelsPerVoxel pixels at level 0: the coarsest
// level at which it spans at most one pixel, capped at maxLevel.
int chooseLevel(double pixelsPerVoxel, int maxLevel);

// Samples along an axis of dim level-0 samples at a level.
inline int levelExtent(int dim, int level) {
    return (dim + (1 << level) - 1) >> level;
}

// Level coordinates (sample centres at whole numbers) of level-0 coordinates.
inline double toLevel(double u, int level) {
    return (u + 0.5) * (1.0 / static_cast<double>(1 << level)) - 0.5;
}

// std::floor for values that fit an int, without the library call that SSE2 code makes of
// it: this runs several times per pixel.
inline int floorToInt(double v) {
    const int i = static_cast<int>(v);
    return static_cast<double>(i) > v ? i - 1 : i;
}

// The samples and weight of level coordinate v along an axis of top + 1 samples: i0 alone
// for nearest, i0 and i1 with weight f of i1 for linear. Edges clamp.
inline void locate(double v, int top, bool linear, int& i0, int& i1, double& f) {
    if (!linear) {
        const int i = floorToInt(v + 0.5);
        i0 = i1 = std::min(std::max(i, 0), top);
        f = 0.0;
        return;
    }
    int i = floorToInt(v);
    double t = v - i;
    // A weight this small is rounding: leave the neighbour (and its tile) alone.
    if (t < 1e-4) {
        t = 0.0;
    } else if (t > 1.0 - 1e-4) {
        ++i;
        t = 0.0;
    }
    if (i < 0) {
        i = 0;
        t = 0.0;
    } else if (i >= top) {
        i = top;
        t = 0.0;
    }
    i0 = i;
    i1 = t > 0.0 ? i + 1 : i;
    f = t;
}

} // namespace standin
