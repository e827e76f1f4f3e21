/*
 * Keeps an ordered list of child nodes and passes actions on to them. The list holds one reference
 * per entry, so a node added twice is referenced twice and must be removed twice. Methods that
 * change the list report it through touch, and they release old children after the list has been
 * updated. Rendering, bounding box and search actions end up in traverseChildren, while write runs
 * its own loop.
 */
#include <Inventor/actions/SoAction.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/nodes/SoGroup.h>
#include <algorithm>

#include "../StandinSupport.h"

#include <mutex>

SoType SoGroup::s_classTypeId;
const SoFieldData* SoGroup::s_fieldData = nullptr;

namespace {
std::once_flag g_fieldsOnce;
} // namespace

void SoGroup::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = standin::registerNodeType(SoNode::getClassTypeId(), "Group",
                                                  &standin::createNode<SoGroup>);
}

SoType SoGroup::getClassTypeId() {
    return s_classTypeId;
}

SoType SoGroup::getTypeId() const {
    return s_classTypeId;
}

const SoFieldData** SoGroup::getFieldDataPtr() {
    return &s_fieldData;
}

const SoFieldData* SoGroup::getFieldData() const {
    return s_fieldData;
}

SoGroup::SoGroup() {
    standin::setUpFields(this, g_fieldsOnce, s_fieldData, SoNode::getFieldDataPtr(), {});
}

// The hint reserves memory and adds no children; zero or a negative hint is ignored.
SoGroup::SoGroup(int numChildrenHint) : SoGroup() {
    if (numChildrenHint > 0)
        m_children.reserve(static_cast<std::size_t>(numChildrenHint));
}

SoGroup::~SoGroup() {
    for (SoNode* child : m_children)
        child->unref();
}

void SoGroup::addChild(SoNode* child) {
    if (child == nullptr)
        return;
    child->ref();
    m_children.push_back(child);
    touch();
}

void SoGroup::insertChild(SoNode* child, int newChildIndex) {
    if (child == nullptr)
        return;
    // Clamps the position instead of rejecting it: with three children, 7 becomes 3 and appends,
    // and -2 becomes 0 and inserts at the front.
    const int at = std::max(0, std::min(newChildIndex, getNumChildren()));
    child->ref();
    m_children.insert(m_children.begin() + at, child);
    touch();
}

SoNode* SoGroup::getChild(int index) const {
    if (index < 0 || index >= static_cast<int>(m_children.size()))
        return nullptr;
    return m_children[static_cast<std::size_t>(index)];
}

// Compares pointers and returns the first match, or -1 if there is none.
int SoGroup::findChild(const SoNode* child) const {
    for (std::size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i] == child)
            return static_cast<int>(i);
    return -1;
}

int SoGroup::getNumChildren() const {
    return static_cast<int>(m_children.size());
}

void SoGroup::removeChild(int index) {
    if (index < 0 || index >= static_cast<int>(m_children.size()))
        return;
    SoNode* child = m_children[static_cast<std::size_t>(index)];
    m_children.erase(m_children.begin() + index);
    touch();
    // Released last because this may destroy the child, and by then the list no longer points to
    // it.
    child->unref();
}

// Removes the first occurrence; later entries for the same node stay.
void SoGroup::removeChild(SoNode* child) {
    const int index = findChild(child);
    if (index >= 0)
        removeChild(index);
}

void SoGroup::removeAllChildren() {
    std::vector<SoNode*> children;
    // Emptying the member list before the release means that code run by a child's destruction
    // sees a group without children, not one with dangling pointers.
    children.swap(m_children);
    for (SoNode* child : children)
        child->unref();
    touch();
}

void SoGroup::replaceChild(int index, SoNode* newChild) {
    if (newChild == nullptr || index < 0 || index >= static_cast<int>(m_children.size()))
        return;
    // Reference the new child first: it may be the one it replaces.
    newChild->ref();
    SoNode* old = m_children[static_cast<std::size_t>(index)];
    m_children[static_cast<std::size_t>(index)] = newChild;
    touch();
    old->unref();
}

// An unknown old child leaves the group unchanged, as does a null new child, which the index
// overload rejects.
void SoGroup::replaceChild(SoNode* oldChild, SoNode* newChild) {
    const int index = findChild(oldChild);
    if (index >= 0)
        replaceChild(index, newChild);
}

void SoGroup::traverseChildren(SoAction* action) {
    // By index and bounds-checked each time: a child's action may change the list.
    for (int i = 0; i < getNumChildren() && !action->hasTerminated(); ++i)
        traverseChild(action, i);
}

// An index outside the list is ignored, which lets SoSwitch pass its field value without checking
// the upper bound.
void SoGroup::traverseChild(SoAction* action, int index) {
    SoNode* child = getChild(index);
    if (child == nullptr)
        return;
    // Held during its traversal, in case the traversal removes it from the list.
    child->ref();
    action->traverse(child);
    child->unref();
}

void SoGroup::doAction(SoAction* action) {
    traverseChildren(action);
}

// Goes straight to the children instead of through doAction, so a search does not run the state
// saving that the separators add there.
void SoGroup::search(SoSearchAction* action) {
    traverseChildren(action);
}

void SoGroup::write(SoWriteAction* action) {
    action->writeNodeBegin(this);
    action->writeFields(this);
    // Children are written between the node's begin and end, which nests them in the output. The
    // loop covers the whole list whatever a subclass traverses in doAction, so a switch also
    // writes its hidden children.
    for (int i = 0; i < getNumChildren(); ++i)
        traverseChild(action, i);
    action->writeNodeEnd(this);
}
