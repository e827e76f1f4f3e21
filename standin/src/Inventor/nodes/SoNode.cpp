/*
 * Supplies the default behaviour for nodes under each action. Rendering and bounding box actions
 * are both routed to doAction, so a node that changes the state can override that one method and
 * serve both. Searching does nothing by default, and writing emits the node with its fields.
 */
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/nodes/SoNode.h>

#include "../StandinSupport.h"

#include <atomic>
#include <mutex>

SoType SoNode::s_classTypeId;
const SoFieldData* SoNode::s_fieldData = nullptr;

namespace {
std::once_flag g_fieldsOnce;
// Atomic, so that concurrent increments are not lost. Reading and incrementing are separate calls,
// however, so the pair is not one atomic step.
std::atomic<int> g_nextActionMethodIndex{0};
} // namespace

void SoNode::initClass() {
    // Subclasses pass this type as their parent, so it has to be registered before theirs.
    if (s_classTypeId.isBad())
        s_classTypeId =
            standin::registerNodeType(SoFieldContainer::getClassTypeId(), "Node", nullptr);
}

SoType SoNode::getClassTypeId() {
    return s_classTypeId;
}

SoType SoNode::getTypeId() const {
    return s_classTypeId;
}

const SoFieldData** SoNode::getFieldDataPtr() {
    return &s_fieldData;
}

const SoFieldData* SoNode::getFieldData() const {
    return s_fieldData;
}

int SoNode::getNextActionMethodIndex() {
    return g_nextActionMethodIndex.load();
}

void SoNode::incNextActionMethodIndex() {
    g_nextActionMethodIndex.fetch_add(1);
}

SoNode::SoNode() {
    standin::setUpFields(this, g_fieldsOnce, s_fieldData, SoFieldContainer::getFieldDataPtr(), {});
}

SoNode::~SoNode() = default;

// Copies the type, so the caller's object need not outlive the call; null clears it.
void SoNode::setDynamicType(const SoType* type) {
    m_hasDynamicType = type != nullptr;
    m_dynamicType = type != nullptr ? *type : SoType();
}

void SoNode::doAction(SoAction*) {}

void SoNode::GLRender(SoGLRenderAction* action) {
    doAction(action);
}

void SoNode::getBoundingBox(SoGetBoundingBoxAction* action) {
    doAction(action);
}

void SoNode::search(SoSearchAction*) {}

void SoNode::write(SoWriteAction* action) {
    action->writeNodeBegin(this);
    action->writeFields(this);
    action->writeNodeEnd(this);
}
