/*
 * Implements a shape node that shows one axis-aligned slice of a volume. It draws nothing itself:
 * GLRender gathers the fields and the traversal state into a SliceDraw and queues that on the
 * render action. GLRender and computeBBox both turn the slice number into a plane through
 * standin::orthoSliceCoordinate, so the slice and its bounding box agree. The volume comes from
 * the state, so a SoVolumeData node has to be traversed first.
 */
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/misc/SoState.h>
#include <VolumeViz/elements/SoVolumeDataElement.h>
#include <VolumeViz/nodes/SoOrthoSlice.h>
#include <VolumeViz/nodes/SoVolumeData.h>

#include "../../Inventor/StandinSupport.h"
#include "SliceSupport.h"

#include <mutex>

SoType SoOrthoSlice::s_classTypeId;
const SoFieldData* SoOrthoSlice::s_fieldData = nullptr;

namespace {
std::once_flag g_fieldsOnce;
} // namespace

void SoOrthoSlice::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = standin::registerNodeType(SoShape::getClassTypeId(), "OrthoSlice",
                                                  &standin::createNode<SoOrthoSlice>);
}

SoType SoOrthoSlice::getClassTypeId() {
    return s_classTypeId;
}

SoType SoOrthoSlice::getTypeId() const {
    return s_classTypeId;
}

const SoFieldData** SoOrthoSlice::getFieldDataPtr() {
    return &s_fieldData;
}

const SoFieldData* SoOrthoSlice::getFieldData() const {
    return s_fieldData;
}

SoOrthoSlice::SoOrthoSlice() {
    standin::setUpFields(
        this, g_fieldsOnce, s_fieldData, SoShape::getFieldDataPtr(),
        {{"sliceNumber", &sliceNumber}, {"axis", &axis}, {"interpolation", &interpolation}});
    axis.addEnum(X, "X");
    axis.addEnum(Y, "Y");
    axis.addEnum(Z, "Z");
    // setValue clears a field's default flag, so setDefault(true) has to come after it.
    axis.setValue(Z);
    axis.setDefault(true);
    interpolation.addEnum(NEAREST, "NEAREST");
    interpolation.addEnum(LINEAR, "LINEAR");
    interpolation.setValue(LINEAR);
    interpolation.setDefault(true);
}

SoOrthoSlice::~SoOrthoSlice() {}

void SoOrthoSlice::GLRender(SoGLRenderAction* action) {
    if (!shouldGLRender(action))
        return;
    SoGLRenderAction::SliceDraw draw;
    draw.node = this;
    draw.kind = SoGLRenderAction::SliceDraw::ORTHO;
    draw.axis = axis.getValue();
    draw.sliceNumber = sliceNumber.getValue();
    draw.interpolation = interpolation.getValue();
    standin::fillSliceDraw(draw, action->getState());
    SbVec3f normal;
    float coordinate = 0.0f;
    // Needs the volume's dimension and size in draw, hence after fillSliceDraw. Without a
    // coordinate the plane stays as constructed, and the draw is queued all the same.
    if (standin::orthoSliceCoordinate(draw.volumeDimension, draw.volumeSize, draw.axis,
                                      draw.sliceNumber, normal, coordinate))
        draw.plane = SbPlane(normal, coordinate);
    action->addSliceDraw(draw);
}

void SoOrthoSlice::computeBBox(SoAction* action, SbBox3f& box, SbVec3f& center) {
    box.makeEmpty();
    center.setValue(0.0f, 0.0f, 0.0f);
    SoVolumeData* data = SoVolumeDataElement::get(action->getState());
    if (data == nullptr)
        return;
    const SbBox3f size = data->getVolumeSize();
    SbVec3f normal;
    float coordinate = 0.0f;
    const int a = axis.getValue();
    if (!standin::orthoSliceCoordinate(data->getDimension(), size, a, sliceNumber.getValue(),
                                       normal, coordinate))
        return;
    box = size;
    // Flattens the volume's box onto the slice: for axis Z, a box of -1 to 1 and coordinate 0.25,
    // z shrinks to 0.25 while x and y keep -1 to 1.
    box.getMin()[a] = coordinate;
    box.getMax()[a] = coordinate;
    center = box.getCenter();
}
