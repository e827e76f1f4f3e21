/*
 * Draws an axis-aligned slice through SoOrthoSlice, first replacing the emissive colour by an
 * angle-dependent one when shading was chosen at construction. The registration done by initClass
 * has to precede the first constructor, which copies the parent's field table through the stored
 * slot.
 */
#include "OivVolumeNodes/nodes/OivOrthoSlice.h"

#include "OivVolumeNodes/nodes/OivNodeClass.h"

#include <Inventor/SbLinear.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/misc/SoState.h>

#include <new>

OIVVN_NODE_CLASS_SOURCE(OivOrthoSlice)

OivOrthoSlice::OivOrthoSlice(bool viewShading) {
    OivNodeClass::makeFieldData(classMutex, fieldData, parentFieldData, firstInstance);
    isBuiltIn = false;
    view_shading_ = viewShading;
}

OivOrthoSlice::~OivOrthoSlice() = default;

void OivOrthoSlice::initClass() {
    OivNodeClass::registerType(classMutex, classTypeId, "OrthoSlice", "OivOrthoSlice",
                               &OivOrthoSlice::createInstance, parentFieldData,
                               &SoOrthoSlice::getFieldDataPtr);
}

const char* OivOrthoSlice::getFileFormatName() const {
    return "OrthoSlice";
}

void OivOrthoSlice::GLRender(SoGLRenderAction* action) {
    if (!shouldGLRender(action, false))
        return;
    if (!view_shading_) {
        SoOrthoSlice::GLRender(action);
        return;
    }

    SoState* state = action->getState();
    state->push();

    // Unit normal of the slice in object coordinates, as shadeEmissive expects. X is the starting
    // value, so the switch names just Y and Z; an axis of Z, for example, gives (0, 0, 1).
    SbVec3f normal(1.0f, 0.0f, 0.0f);
    switch (axis.getValue()) {
    case Y:
        normal.setValue(0.0f, 1.0f, 0.0f);
        break;
    case Z:
        normal.setValue(0.0f, 0.0f, 1.0f);
        break;
    default:
        break;
    }

    OivNodeClass::shadeEmissive(state, normal);

    SoOrthoSlice::GLRender(action);
    state->pop();
}
