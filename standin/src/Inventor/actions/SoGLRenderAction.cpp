#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/nodes/SoNode.h>

SoType SoGLRenderAction::s_classTypeId;

void SoGLRenderAction::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = SoType::createType(SoAction::getClassTypeId(), SbName("GLRenderAction"));
}

SoType SoGLRenderAction::getClassTypeId() {
    return s_classTypeId;
}

SoType SoGLRenderAction::getTypeId() const {
    return s_classTypeId;
}

SoGLRenderAction::SoGLRenderAction(const SbViewportRegion& viewportRegion)
    : m_viewport(viewportRegion) {}

SoGLRenderAction::~SoGLRenderAction() = default;

void SoGLRenderAction::beginTraversal(SoNode* node) {
    m_draws.clear();
    traverse(node);
}

void SoGLRenderAction::callNodeMethod(SoNode* node) {
    node->GLRender(this);
}
