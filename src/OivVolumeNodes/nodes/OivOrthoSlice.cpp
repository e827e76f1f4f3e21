#include "OivVolumeNodes/nodes/OivOrthoSlice.h"

#include "OivVolumeNodes/nodes/OivNodeClass.h"

#include <Inventor/SbLinear.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/elements/SoLazyElement.h>
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/elements/SoViewVolumeElement.h>
#include <Inventor/misc/SoState.h>

#include <cmath>
#include <new>

SoType OivOrthoSlice::classTypeId;
const SoFieldData* OivOrthoSlice::fieldData = nullptr;
const SoFieldData** OivOrthoSlice::parentFieldData = nullptr;
SbThreadRWMutex* OivOrthoSlice::classMutex = nullptr;
int OivOrthoSlice::firstInstance = 1;
int OivOrthoSlice::MT_Id = 0;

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

void* OivOrthoSlice::createInstance(SoType* type) {
    OivOrthoSlice* node = new (std::nothrow) OivOrthoSlice(false);
    if (node && type)
        node->setDynamicType(type);
    return node;
}

SoType OivOrthoSlice::getClassTypeId() {
    return classTypeId;
}

SoType OivOrthoSlice::getTypeId() const {
    const SoType* dynamicType = getDynamicType();
    return dynamicType ? *dynamicType : classTypeId;
}

const SoFieldData** OivOrthoSlice::getFieldDataPtr() {
    OivNodeClass::syncWithClass(classMutex);
    return &fieldData;
}

const SoFieldData* OivOrthoSlice::getFieldData() const {
    return OivNodeClass::readFieldData(classMutex, fieldData);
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

    const SbColor diffuse = SoLazyElement::getDiffuse(state, 0);
    const SbColor emissive = SoLazyElement::getEmissive(state);
    const SbVec3f delta = diffuse - emissive;

    // The viewing direction in the slice's own coordinates.
    const SbVec3f viewDirection = SoViewVolumeElement::get(state).getProjectionDirection();
    SbVec3f w;
    SoModelMatrixElement::get(state).inverse().multDirMatrix(viewDirection, w);
    w.normalize();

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

    // Either side of the slice counts alike.
    const float facing = std::fabs(w.dot(normal));
    const SbColor shaded(emissive + delta * facing);
    SoLazyElement::setEmissive(state, &shaded);

    SoOrthoSlice::GLRender(action);
    state->pop();
}
