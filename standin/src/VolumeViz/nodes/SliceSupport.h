#pragma once

// Shared by the two slice nodes; internal to the stand-in.

#include <Inventor/actions/SoGLRenderAction.h>

class SoState;

namespace standin {

// Fills a draw's colours, matrices, volume data and region of interest from the state.
void fillSliceDraw(SoGLRenderAction::SliceDraw& draw, SoState* state);

// The plane of an ortho slice: the unit normal of the axis and the coordinate of the
// centres of voxel layer sliceNumber. False for an axis outside 0 to 2 or no volume.
bool orthoSliceCoordinate(const SbVec3s& dim, const SbBox3f& size, int axis, uint32_t sliceNumber,
                          SbVec3f& normal, float& coordinate);

} // namespace standin
