/*
 * Keeps a chain of nodes from head to tail and holds one reference on each entry. append() takes
 * that reference and truncate() gives it back, also for the destructor, so the two must stay
 * paired.
 */
#include <Inventor/SoPath.h>
#include <Inventor/nodes/SoNode.h>

SoType SoPath::s_classTypeId;

void SoPath::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = SoType::createType(SoBase::getClassTypeId(), SbName("Path"));
}

SoType SoPath::getClassTypeId() {
    return s_classTypeId;
}

SoType SoPath::getTypeId() const {
    return s_classTypeId;
}

SoPath::SoPath() = default;

SoPath::SoPath(SoNode* head) {
    append(head);
}

SoPath::~SoPath() {
    truncate(0);
}

void SoPath::append(SoNode* node) {
    if (node == nullptr)
        return;
    node->ref();
    m_nodes.push_back(node);
}

void SoPath::truncate(int length) {
    if (length < 0)
        length = 0;
    while (static_cast<int>(m_nodes.size()) > length) {
        SoNode* node = m_nodes.back();
        // Removed from the list before unref(), which may delete the node: the path then never
        // lists a dead one.
        m_nodes.pop_back();
        node->unref();
    }
}

SoNode* SoPath::getHead() const {
    return m_nodes.empty() ? nullptr : m_nodes.front();
}

SoNode* SoPath::getTail() const {
    return m_nodes.empty() ? nullptr : m_nodes.back();
}

SoNode* SoPath::getNode(int index) const {
    if (index < 0 || index >= getLength())
        return nullptr;
    return m_nodes[static_cast<std::size_t>(index)];
}
