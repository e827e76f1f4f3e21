/*
 * Computes the box around a graph: each traversal starts from an empty box, nodes receive
 * getBoundingBox(), and extendBy() merges object-space boxes into the result.
 */
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/nodes/SoNode.h>

SoType SoGetBoundingBoxAction::s_classTypeId;

void SoGetBoundingBoxAction::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId =
            SoType::createType(SoAction::getClassTypeId(), SbName("GetBoundingBoxAction"));
}

SoType SoGetBoundingBoxAction::getClassTypeId() {
    return s_classTypeId;
}

SoType SoGetBoundingBoxAction::getTypeId() const {
    return s_classTypeId;
}

SoGetBoundingBoxAction::SoGetBoundingBoxAction(const SbViewportRegion& viewportRegion)
    : m_viewport(viewportRegion) {}

SoGetBoundingBoxAction::~SoGetBoundingBoxAction() = default;

void SoGetBoundingBoxAction::extendBy(const SbBox3f& objectBox) {
    SbBox3f box(objectBox);
    // Uses the model matrix in force at the moment of the call, so a shape must report its box
    // after the transforms before it have been applied. Working on a copy leaves the caller's box
    // unchanged.
    box.transform(SoModelMatrixElement::get(getState()));
    m_box.extendBy(box);
}

void SoGetBoundingBoxAction::beginTraversal(SoNode* node) {
    m_box.makeEmpty();
    traverse(node);
}

void SoGetBoundingBoxAction::callNodeMethod(SoNode* node) {
    node->getBoundingBox(this);
}
