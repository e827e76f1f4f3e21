/*
 * Hands an action to an application function when the action reaches this node. Rendering and
 * bounding box actions arrive at doAction through the SoNode defaults, while search and write are
 * overridden here to reach it too. The function and its user data are stored as plain pointers, so
 * the caller must keep the data alive while the node may be traversed.
 */
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/nodes/SoCallback.h>

#include "../StandinSupport.h"

#include <mutex>

SoType SoCallback::s_classTypeId;
const SoFieldData* SoCallback::s_fieldData = nullptr;

namespace {
std::once_flag g_fieldsOnce;
} // namespace

void SoCallback::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = standin::registerNodeType(SoNode::getClassTypeId(), "Callback",
                                                  &standin::createNode<SoCallback>);
}

SoType SoCallback::getClassTypeId() {
    return s_classTypeId;
}

SoType SoCallback::getTypeId() const {
    return s_classTypeId;
}

const SoFieldData** SoCallback::getFieldDataPtr() {
    return &s_fieldData;
}

const SoFieldData* SoCallback::getFieldData() const {
    return s_fieldData;
}

SoCallback::SoCallback() {
    standin::setUpFields(this, g_fieldsOnce, s_fieldData, SoNode::getFieldDataPtr(), {});
}

SoCallback::~SoCallback() {}

void SoCallback::setCallback(SoCallbackCB* function, void* userData) {
    m_function = function;
    m_userData = userData;
}

void SoCallback::doAction(SoAction* action) {
    // A node without a function is legal and does nothing.
    if (m_function != nullptr)
        m_function(m_userData, action);
}

void SoCallback::search(SoSearchAction* action) {
    doAction(action);
}

void SoCallback::write(SoWriteAction* action) {
    // The function runs before the node is written, so changes it makes to the scene can still
    // reach the output.
    doAction(action);
    SoNode::write(action);
}
