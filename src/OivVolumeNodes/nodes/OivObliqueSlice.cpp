#include "OivVolumeNodes/nodes/OivObliqueSlice.h"

#include "OivVolumeNodes/nodes/OivNodeClass.h"

#include <Inventor/SbLinear.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/elements/SoLazyElement.h>
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/elements/SoViewVolumeElement.h>
#include <Inventor/misc/SoState.h>

#include <cmath>
#include <new>

SoType OivObliqueSlice::classTypeId;
const SoFieldData* OivObliqueSlice::fieldData = nullptr;
const SoFieldData** OivObliqueSlice::parentFieldData = nullptr;
SbThreadRWMutex* OivObliqueSlice::classMutex = nullptr;
int OivObliqueSlice::firstInstance = 1;
int OivObliqueSlice::MT_Id = 0;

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

void* OivObliqueSlice::createInstance(SoType* type) {
    OivObliqueSlice* node = new (std::nothrow) OivObliqueSlice(false);
    if (node && type)
        node->setDynamicType(type);
    return node;
}

SoType OivObliqueSlice::getClassTypeId() {
    return classTypeId;
}

SoType OivObliqueSlice::getTypeId() const {
    const SoType* dynamicType = getDynamicType();
    return dynamicType ? *dynamicType : classTypeId;
}

const SoFieldData** OivObliqueSlice::getFieldDataPtr() {
    OivNodeClass::syncWithClass(classMutex);
    return &fieldData;
}

const SoFieldData* OivObliqueSlice::getFieldData() const {
    return OivNodeClass::readFieldData(classMutex, fieldData);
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
    state->push();

    const SbColor diffuse = SoLazyElement::getDiffuse(state, 0);
    const SbColor emissive = SoLazyElement::getEmissive(state);
    const SbVec3f delta = diffuse - emissive;

    // The viewing direction in the slice's own coordinates.
    const SbVec3f viewDirection = SoViewVolumeElement::get(state).getProjectionDirection();
    SbVec3f w;
    SoModelMatrixElement::get(state).inverse().multDirMatrix(viewDirection, w);
    w.normalize();

    // The plane keeps its normal at unit length already.
    const SbVec3f normal = plane.getValue().getNormal();

    // Either side of the plane counts alike.
    const float facing = std::fabs(w.dot(normal));
    const SbColor shaded(emissive + delta * facing);
    SoLazyElement::setEmissive(state, &shaded);

    SoObliqueSlice::GLRender(action);
    state->pop();
}
