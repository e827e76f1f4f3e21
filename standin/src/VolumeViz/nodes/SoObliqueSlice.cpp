/*
 * Draws a slice through the volume along a freely placed plane. The node does not draw directly:
 * GLRender collects the plane, the interpolation and the current state in a record and adds it to
 * the render action. The volume comes from the traversal state, so its node must be visited before
 * this one.
 */
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/misc/SoState.h>
#include <VolumeViz/elements/SoVolumeDataElement.h>
#include <VolumeViz/nodes/SoObliqueSlice.h>
#include <VolumeViz/nodes/SoVolumeData.h>

#include "../../Inventor/StandinSupport.h"
#include "SliceSupport.h"

#include <mutex>

SoType SoObliqueSlice::s_classTypeId;
const SoFieldData* SoObliqueSlice::s_fieldData = nullptr;

namespace {
std::once_flag g_fieldsOnce;
} // namespace

void SoObliqueSlice::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = standin::registerNodeType(SoShape::getClassTypeId(), "ObliqueSlice",
                                                  &standin::createNode<SoObliqueSlice>);
}

SoType SoObliqueSlice::getClassTypeId() {
    return s_classTypeId;
}

SoType SoObliqueSlice::getTypeId() const {
    return s_classTypeId;
}

const SoFieldData** SoObliqueSlice::getFieldDataPtr() {
    return &s_fieldData;
}

const SoFieldData* SoObliqueSlice::getFieldData() const {
    return s_fieldData;
}

SoObliqueSlice::SoObliqueSlice() {
    standin::setUpFields(this, g_fieldsOnce, s_fieldData, SoShape::getFieldDataPtr(),
                         {{"plane", &plane}, {"interpolation", &interpolation}});
    interpolation.addEnum(NEAREST, "NEAREST");
    interpolation.addEnum(LINEAR, "LINEAR");
    // Linear interpolation is the starting value, flagged as a default after it is set.
    interpolation.setValue(LINEAR);
    interpolation.setDefault(true);
}

SoObliqueSlice::~SoObliqueSlice() {}

void SoObliqueSlice::GLRender(SoGLRenderAction* action) {
    if (!shouldGLRender(action))
        return;
    SoGLRenderAction::SliceDraw draw;
    draw.node = this;
    draw.kind = SoGLRenderAction::SliceDraw::OBLIQUE;
    draw.plane = plane.getValue();
    draw.interpolation = interpolation.getValue();
    // Adds the colours, matrices, volume and region of interest to the node's own settings above.
    // The record is added even if the state holds no volume, leaving volumeData null.
    standin::fillSliceDraw(draw, action->getState());
    action->addSliceDraw(draw);
}

// Reports the box of the whole volume, not of the part the plane cuts, so the result does not
// depend on the plane.
void SoObliqueSlice::computeBBox(SoAction* action, SbBox3f& box, SbVec3f& center) {
    box.makeEmpty();
    center.setValue(0.0f, 0.0f, 0.0f);
    SoVolumeData* data = SoVolumeDataElement::get(action->getState());
    // The box is still empty here, so SoShape::getBoundingBox adds nothing to the action.
    if (data == nullptr)
        return;
    box = data->getVolumeSize();
    center = box.getCenter();
}
