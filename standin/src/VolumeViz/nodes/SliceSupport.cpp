/*
 * Prepares what the slice nodes need for drawing: a snapshot of the traversal state and the
 * position of an axis-aligned slice.
 */
#include "SliceSupport.h"

#include <Inventor/elements/SoLazyElement.h>
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/elements/SoViewVolumeElement.h>
#include <Inventor/misc/SoState.h>
#include <VolumeViz/elements/SoROIElement.h>
#include <VolumeViz/elements/SoVolumeDataElement.h>
#include <VolumeViz/nodes/SoROI.h>
#include <VolumeViz/nodes/SoVolumeData.h>

namespace standin {

void fillSliceDraw(SoGLRenderAction::SliceDraw& draw, SoState* state) {
    draw.diffuse = SoLazyElement::getDiffuse(state, 0);
    draw.emissive = SoLazyElement::getEmissive(state);
    draw.modelMatrix = SoModelMatrixElement::get(state);
    draw.viewVolume = SoViewVolumeElement::get(state);
    draw.volumeData = SoVolumeDataElement::get(state);
    // Without volume data, the dimension and size keep the values the caller's draw already had.
    if (draw.volumeData != nullptr) {
        draw.volumeDimension = draw.volumeData->getDimension();
        draw.volumeSize = draw.volumeData->getVolumeSize();
    }
    draw.roi = SoROIElement::get(state);
    if (draw.roi != nullptr)
        draw.roiBox = draw.roi->box.getValue();
}

bool orthoSliceCoordinate(const SbVec3s& dim, const SbBox3f& size, int axis, uint32_t sliceNumber,
                          SbVec3f& normal, float& coordinate) {
    // Rejected before the outputs are touched, so normal and coordinate keep their old values. The
    // dimension test also prevents a division by zero.
    if (axis < 0 || axis > 2 || dim[axis] <= 0 || size.isEmpty())
        return false;
    normal.setValue(0.0f, 0.0f, 0.0f);
    normal[axis] = 1.0f;
    const float voxel = (size.getMax()[axis] - size.getMin()[axis]) / dim[axis];
    // The half step moves from the edge of the layer to its centre. For 4 voxels from -1 to 1,
    // voxel is 0.5, so slice 0 lies at -0.75 and slice 3 at 0.75.
    coordinate = size.getMin()[axis] + (static_cast<float>(sliceNumber) + 0.5f) * voxel;
    return true;
}

} // namespace standin
