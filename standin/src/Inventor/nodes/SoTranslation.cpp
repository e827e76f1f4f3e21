/*
 * Moves the nodes that follow by adding an offset to the model matrix in the traversal state.
 * Successive translations add up, so (1, 0, 0) followed by (2, 0, 0) shifts later shapes by 3
 * along x. An enclosing separator or transform separator ends the effect.
 */
#include <Inventor/actions/SoAction.h>
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/nodes/SoTranslation.h>

#include "../StandinSupport.h"

#include <mutex>

SoType SoTranslation::s_classTypeId;
const SoFieldData* SoTranslation::s_fieldData = nullptr;

namespace {
std::once_flag g_fieldsOnce;
} // namespace

void SoTranslation::initClass() {
    // The SoNode type must be registered first, because its id is read here as the parent.
    if (s_classTypeId.isBad())
        s_classTypeId = standin::registerNodeType(SoNode::getClassTypeId(), "Translation",
                                                  &standin::createNode<SoTranslation>);
}

SoType SoTranslation::getClassTypeId() {
    return s_classTypeId;
}

SoType SoTranslation::getTypeId() const {
    return s_classTypeId;
}

const SoFieldData** SoTranslation::getFieldDataPtr() {
    return &s_fieldData;
}

const SoFieldData* SoTranslation::getFieldData() const {
    return s_fieldData;
}

SoTranslation::SoTranslation() {
    standin::setUpFields(this, g_fieldsOnce, s_fieldData, SoNode::getFieldDataPtr(),
                         {{"translation", &translation}});
}

SoTranslation::~SoTranslation() {}

void SoTranslation::doAction(SoAction* action) {
    SoModelMatrixElement::translateBy(action->getState(), this, translation.getValue());
}
