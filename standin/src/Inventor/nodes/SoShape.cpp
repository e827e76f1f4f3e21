/*
 * Gives shapes their shared visibility test and bounding box handling. A subclass overrides
 * computeBBox to report its extent, and getBoundingBox merges the result into the action.
 * Subclasses ask shouldGLRender before they draw.
 */
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/elements/SoDrawStyleElement.h>
#include <Inventor/nodes/SoShape.h>

#include "../StandinSupport.h"

#include <mutex>

SoType SoShape::s_classTypeId;
const SoFieldData* SoShape::s_fieldData = nullptr;

namespace {
std::once_flag g_fieldsOnce;
} // namespace

// Registered without a creation function, since the type serves as a parent for real shapes.
void SoShape::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = standin::registerNodeType(SoNode::getClassTypeId(), "Shape", nullptr);
}

SoType SoShape::getClassTypeId() {
    return s_classTypeId;
}

SoType SoShape::getTypeId() const {
    return s_classTypeId;
}

const SoFieldData** SoShape::getFieldDataPtr() {
    return &s_fieldData;
}

const SoFieldData* SoShape::getFieldData() const {
    return s_fieldData;
}

SoShape::SoShape() {
    standin::setUpFields(this, g_fieldsOnce, s_fieldData, SoNode::getFieldDataPtr(), {});
}

SoShape::~SoShape() {}

// False for a null action or when the style in the state is INVISIBLE, usually set by an earlier
// SoDrawStyle. The second argument has no effect.
bool SoShape::shouldGLRender(SoGLRenderAction* action, bool) {
    if (action == nullptr)
        return false;
    return SoDrawStyleElement::get(action->getState()) != SoDrawStyleElement::INVISIBLE;
}

void SoShape::getBoundingBox(SoGetBoundingBoxAction* action) {
    SbBox3f box;
    SbVec3f center;
    computeBBox(action, box, center);
    // An empty box means the shape has no extent, so the action's box is left as it was.
    if (!box.isEmpty())
        action->extendBy(box);
}

void SoShape::computeBBox(SoAction*, SbBox3f& box, SbVec3f& center) {
    box.makeEmpty();
    center.setValue(0.0f, 0.0f, 0.0f);
}
