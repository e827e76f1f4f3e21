/*
 * Groups children so that the state changes they make, such as colours, transforms or cameras, do
 * not reach the nodes after the group. It does this by saving the state before the traversal and
 * restoring it afterwards.
 */
#include <Inventor/actions/SoAction.h>
#include <Inventor/misc/SoState.h>
#include <Inventor/nodes/SoSeparator.h>

#include "../StandinSupport.h"

#include <mutex>

SoType SoSeparator::s_classTypeId;
const SoFieldData* SoSeparator::s_fieldData = nullptr;

namespace {
std::once_flag g_fieldsOnce;
} // namespace

void SoSeparator::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = standin::registerNodeType(SoGroup::getClassTypeId(), "Separator",
                                                  &standin::createNode<SoSeparator>);
}

SoType SoSeparator::getClassTypeId() {
    return s_classTypeId;
}

SoType SoSeparator::getTypeId() const {
    return s_classTypeId;
}

const SoFieldData** SoSeparator::getFieldDataPtr() {
    return &s_fieldData;
}

const SoFieldData* SoSeparator::getFieldData() const {
    return s_fieldData;
}

SoSeparator::SoSeparator() {
    standin::setUpFields(this, g_fieldsOnce, s_fieldData, SoGroup::getFieldDataPtr(), {});
}

// The SoGroup constructor sets up fields for its own class, so this constructor has to do the same
// for SoSeparator.
SoSeparator::SoSeparator(int numChildrenHint) : SoGroup(numChildrenHint) {
    standin::setUpFields(this, g_fieldsOnce, s_fieldData, SoGroup::getFieldDataPtr(), {});
}

SoSeparator::~SoSeparator() {}

void SoSeparator::doAction(SoAction* action) {
    SoState* state = action->getState();
    state->push();
    SoGroup::doAction(action);
    // Must match the push above. A terminated action also gets here, because traverseChildren
    // simply stops its loop and returns.
    state->pop();
}
