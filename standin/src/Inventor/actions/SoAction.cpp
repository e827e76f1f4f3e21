/*
 * Drives one operation over a node graph. apply() resets the shared state and hands the root to
 * beginTraversal(), which calls traverse(), and that keeps the current path around each
 * callNodeMethod(). Subclasses change the operation by overriding beginTraversal() and
 * callNodeMethod().
 */
#include <Inventor/actions/SoAction.h>
#include <Inventor/misc/SoState.h>
#include <Inventor/nodes/SoNode.h>

SoType SoAction::s_classTypeId;

void SoAction::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = SoType::createType(SoType::badType(), SbName("Action"));
}

SoType SoAction::getClassTypeId() {
    return s_classTypeId;
}

SoType SoAction::getTypeId() const {
    return s_classTypeId;
}

bool SoAction::isOfType(SoType type) const {
    return getTypeId().isDerivedFrom(type);
}

SoAction::SoAction() : m_state(new SoState(this)) {}

SoAction::~SoAction() {
    delete m_state;
}

void SoAction::apply(SoNode* node) {
    if (node == nullptr)
        return;
    // An apply from inside a traversal continues with the state as it stands.
    if (m_applyDepth == 0) {
        m_state->reset();
        m_path.clear();
        m_terminated = false;
    }
    ++m_applyDepth;
    // The temporary reference keeps the node alive during traversal, and unrefNoDelete() gives it
    // back without destroying a node whose count was zero on entry.
    node->ref();
    beginTraversal(node);
    node->unrefNoDelete();
    --m_applyDepth;
}

void SoAction::traverse(SoNode* node) {
    // Nodes beyond the depth limit are skipped silently, which also bounds the recursion in a
    // cyclic graph.
    if (node == nullptr || static_cast<int>(m_path.size()) >= MAX_TRAVERSAL_DEPTH)
        return;
    m_path.push_back(node);
    callNodeMethod(node);
    m_path.pop_back();
}

SoNode* SoAction::getCurPathNode(int index) const {
    if (index < 0 || index >= getCurPathLength())
        return nullptr;
    return m_path[static_cast<std::size_t>(index)];
}

SoNode* SoAction::getCurPathTail() const {
    return m_path.empty() ? nullptr : m_path.back();
}

void SoAction::beginTraversal(SoNode* node) {
    traverse(node);
}

void SoAction::callNodeMethod(SoNode* node) {
    node->doAction(this);
}
