/*
 * Groups children so that their transforms do not affect the nodes after the group. Unlike
 * SoSeparator it restores just the model matrix: materials, draw styles, cameras and volume data
 * set by the children stay in effect.
 */
#include <Inventor/actions/SoAction.h>
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/nodes/SoTransformSeparator.h>

#include "../StandinSupport.h"

#include <mutex>

SoType SoTransformSeparator::s_classTypeId;
const SoFieldData* SoTransformSeparator::s_fieldData = nullptr;

namespace {
std::once_flag g_fieldsOnce;
} // namespace

void SoTransformSeparator::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = standin::registerNodeType(SoGroup::getClassTypeId(), "TransformSeparator",
                                                  &standin::createNode<SoTransformSeparator>);
}

SoType SoTransformSeparator::getClassTypeId() {
    return s_classTypeId;
}

SoType SoTransformSeparator::getTypeId() const {
    return s_classTypeId;
}

const SoFieldData** SoTransformSeparator::getFieldDataPtr() {
    return &s_fieldData;
}

const SoFieldData* SoTransformSeparator::getFieldData() const {
    return s_fieldData;
}

SoTransformSeparator::SoTransformSeparator() {
    standin::setUpFields(this, g_fieldsOnce, s_fieldData, SoGroup::getFieldDataPtr(), {});
}

SoTransformSeparator::~SoTransformSeparator() {}

void SoTransformSeparator::doAction(SoAction* action) {
    // Held by value, because the children's transforms change the matrix in the state while they
    // are traversed.
    const SbMatrix saved = SoModelMatrixElement::get(action->getState());
    SoGroup::doAction(action);
    // Sets the saved matrix outright, which undoes the children's transforms without needing their
    // inverse.
    SoModelMatrixElement::set(action->getState(), this, saved);
}
