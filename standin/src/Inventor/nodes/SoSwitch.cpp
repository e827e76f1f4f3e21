/*
 * Traverses one chosen child, the whole list or nothing, depending on whichChild. It does not save
 * the state, so what the chosen child changes stays in effect after the switch. A search may look
 * past the choice, and writing uses the SoGroup method, which covers the full list.
 */
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/nodes/SoSwitch.h>

#include "../StandinSupport.h"

#include <mutex>

SoType SoSwitch::s_classTypeId;
const SoFieldData* SoSwitch::s_fieldData = nullptr;

namespace {
std::once_flag g_fieldsOnce;
} // namespace

void SoSwitch::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = standin::registerNodeType(SoGroup::getClassTypeId(), "Switch",
                                                  &standin::createNode<SoSwitch>);
}

SoType SoSwitch::getClassTypeId() {
    return s_classTypeId;
}

SoType SoSwitch::getTypeId() const {
    return s_classTypeId;
}

const SoFieldData** SoSwitch::getFieldDataPtr() {
    return &s_fieldData;
}

const SoFieldData* SoSwitch::getFieldData() const {
    return s_fieldData;
}

SoSwitch::SoSwitch() {
    standin::setUpFields(this, g_fieldsOnce, s_fieldData, SoGroup::getFieldDataPtr(),
                         {{"whichChild", &whichChild}});
    // A new switch shows nothing until a child is chosen.
    whichChild.setValue(SO_SWITCH_NONE);
    whichChild.setDefault(true);
}

SoSwitch::SoSwitch(int numChildrenHint) : SoGroup(numChildrenHint) {
    standin::setUpFields(this, g_fieldsOnce, s_fieldData, SoGroup::getFieldDataPtr(),
                         {{"whichChild", &whichChild}});
    whichChild.setValue(SO_SWITCH_NONE);
    whichChild.setDefault(true);
}

SoSwitch::~SoSwitch() {}

// With three children, 1 traverses the second one, while 7 passes the sign test but is dropped by
// the bounds check in traverseChild. SO_SWITCH_NONE and other negative numbers traverse nothing.
void SoSwitch::traverseChosen(SoAction* action) {
    const int32_t which = whichChild.getValue();
    if (which == SO_SWITCH_ALL)
        traverseChildren(action);
    else if (which >= 0)
        traverseChild(action, which);
}

void SoSwitch::doAction(SoAction* action) {
    traverseChosen(action);
}

void SoSwitch::search(SoSearchAction* action) {
    // A search of everything also finds nodes in children that are switched off.
    if (action->isSearchingAll())
        traverseChildren(action);
    else
        traverseChosen(action);
}
