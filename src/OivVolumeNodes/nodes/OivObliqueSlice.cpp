/*
 * Slices a volume along the plane field and, if asked at construction, tints the slice by viewing
 * angle before SoObliqueSlice draws it. initClass must run before the first node is built, since
 * it stores the parent table slot from which the constructor makes the field table.
 */
#include "OivVolumeNodes/nodes/OivObliqueSlice.h"

#include "OivVolumeNodes/nodes/OivNodeClass.h"

#include <Inventor/SbLinear.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/misc/SoState.h>

#include <new>

OIVVN_NODE_CLASS_SOURCE(OivObliqueSlice)

OivObliqueSlice::OivObliqueSlice(bool viewShading) {
    OivNodeClass::makeFieldData(classMutex, fieldData, parentFieldData, firstInstance);
    isBuiltIn = false;
    view_shading_ = viewShading;
}

OivObliqueSlice::~OivObliqueSlice() = default;

void OivObliqueSlice::initClass() {
    OivNodeClass::registerType(classMutex, classTypeId, "ObliqueSlice", "OivObliqueSlice",
                               &OivObliqueSlice::createInstance, parentFieldData,
                               &SoObliqueSlice::getFieldDataPtr);
}

const char* OivObliqueSlice::getFileFormatName() const {
    return "ObliqueSlice";
}

void OivObliqueSlice::GLRender(SoGLRenderAction* action) {
    if (!shouldGLRender(action, false))
        return;
    if (!view_shading_) {
        SoObliqueSlice::GLRender(action);
        return;
    }

    SoState* state = action->getState();
    // The shaded emissive colour must last through the base class's drawing but not reach nodes
    // traversed later, hence the push here and the pop after it.
    state->push();

    // The plane keeps its normal at unit length already.
    const SbVec3f normal = plane.getValue().getNormal();

    OivNodeClass::shadeEmissive(state, normal);

    SoObliqueSlice::GLRender(action);
    state->pop();
}
