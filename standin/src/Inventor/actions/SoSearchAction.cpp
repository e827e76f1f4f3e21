/*
 * Finds nodes by identity, type or name and records the path from the root to each match. The
 * setters add criteria as bits in m_find, traversal tests every visited node against them, and
 * m_interest decides which matches are kept. The action holds a reference on each stored path
 * until clearPaths() releases it.
 */
#include <Inventor/SoPath.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/nodes/SoNode.h>

SoType SoSearchAction::s_classTypeId;

void SoSearchAction::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = SoType::createType(SoAction::getClassTypeId(), SbName("SearchAction"));
}

SoType SoSearchAction::getClassTypeId() {
    return s_classTypeId;
}

SoType SoSearchAction::getTypeId() const {
    return s_classTypeId;
}

SoSearchAction::SoSearchAction() = default;

SoSearchAction::~SoSearchAction() {
    clearPaths();
}

void SoSearchAction::reset() {
    m_node = nullptr;
    m_type = SoType();
    m_derivedIsOk = true;
    m_name = SbName();
    m_find = 0;
    m_interest = FIRST;
    m_searchingAll = false;
    clearPaths();
}

void SoSearchAction::setNode(SoNode* node) {
    m_node = node;
    // Criteria accumulate: setting a node and then a type requires both to match, until reset()
    // clears the bits.
    m_find |= NODE;
}

void SoSearchAction::setType(SoType type, bool derivedIsOk) {
    m_type = type;
    m_derivedIsOk = derivedIsOk;
    m_find |= TYPE;
}

SoType SoSearchAction::getType(bool& derivedIsOk) const {
    derivedIsOk = m_derivedIsOk;
    return m_type;
}

void SoSearchAction::setName(const SbName& name) {
    m_name = name;
    m_find |= NAME;
}

SoPath* SoSearchAction::getPath() const {
    const int n = m_paths.getLength();
    // Every interest other than LAST yields the earliest path. The action keeps its own reference,
    // so a caller that needs the path after the next search or reset must take one too.
    return n == 0 ? nullptr : static_cast<SoPath*>(m_paths.get(m_interest == LAST ? n - 1 : 0));
}

bool SoSearchAction::matches(const SoNode* node) const {
    // With no criteria set nothing matches, rather than everything.
    if (m_find == 0)
        return false;
    if ((m_find & NODE) && node != m_node)
        return false;
    if (m_find & TYPE) {
        const bool ok = m_derivedIsOk ? node->isOfType(m_type) : node->getTypeId() == m_type;
        if (!ok)
            return false;
    }
    if ((m_find & NAME) && node->getName() != m_name)
        return false;
    return true;
}

void SoSearchAction::clearPaths() {
    for (int i = 0; i < m_paths.getLength(); ++i)
        static_cast<SoPath*>(m_paths.get(i))->unref();
    m_paths.truncate(0);
}

void SoSearchAction::beginTraversal(SoNode* node) {
    clearPaths();
    traverse(node);
}

void SoSearchAction::callNodeMethod(SoNode* node) {
    if (matches(node)) {
        SoPath* path = new SoPath;
        path->ref();
        // traverse() has already pushed this node, so the copied path ends at the match itself.
        for (int i = 0; i < getCurPathLength(); ++i)
            path->append(getCurPathNode(i));
        // For LAST, each new match replaces the one before, leaving a single path at the end.
        if (m_interest == LAST)
            clearPaths();
        m_paths.append(path);
        if (m_interest == FIRST) {
            // The first match ends the search, and returning here skips the node's own children.
            setTerminated(true);
            return;
        }
    }
    node->search(this);
}
