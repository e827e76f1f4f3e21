/*
 * Combines scaling, rotation and translation into one matrix and multiplies it onto the model
 * matrix in the traversal state. Scaling and rotation work about the center field. The effect
 * lasts for later nodes until an enclosing separator restores the matrix.
 */
#include <Inventor/actions/SoAction.h>
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/nodes/SoTransform.h>

#include "../StandinSupport.h"

#include <mutex>

SoType SoTransform::s_classTypeId;
const SoFieldData* SoTransform::s_fieldData = nullptr;

namespace {
std::once_flag g_fieldsOnce;
} // namespace

void SoTransform::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = standin::registerNodeType(SoNode::getClassTypeId(), "Transform",
                                                  &standin::createNode<SoTransform>);
}

SoType SoTransform::getClassTypeId() {
    return s_classTypeId;
}

SoType SoTransform::getTypeId() const {
    return s_classTypeId;
}

const SoFieldData** SoTransform::getFieldDataPtr() {
    return &s_fieldData;
}

const SoFieldData* SoTransform::getFieldData() const {
    return s_fieldData;
}

SoTransform::SoTransform() {
    standin::setUpFields(this, g_fieldsOnce, s_fieldData, SoNode::getFieldDataPtr(),
                         {{"translation", &translation},
                          {"rotation", &rotation},
                          {"scaleFactor", &scaleFactor},
                          {"center", &center}});
    // A scale of one leaves sizes unchanged, whereas zero would flatten the geometry to a point.
    scaleFactor.setValue(SbVec3f(1.0f, 1.0f, 1.0f));
    scaleFactor.setDefault(true);
}

SoTransform::~SoTransform() {}

// With center (1, 0, 0), scale 2, no rotation and translation (5, 0, 0), the point (2, 0, 0) goes
// to 1, then 2, then 8 along x. The center itself lands on 6, moved by the translation alone.
SbMatrix SoTransform::getMatrix() const {
    // Row vectors: to the centre, scale, rotate, back from the centre, translate.
    SbMatrix m, step;
    m.setTranslate(-center.getValue());
    step.setScale(scaleFactor.getValue());
    m.multRight(step);
    step.setRotate(rotation.getValue());
    m.multRight(step);
    // Moving back from the center and translating are adjacent steps, so one matrix does both.
    step.setTranslate(center.getValue() + translation.getValue());
    m.multRight(step);
    return m;
}

void SoTransform::doAction(SoAction* action) {
    SoModelMatrixElement::mult(action->getState(), this, getMatrix());
}
