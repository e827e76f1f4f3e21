/*
 * Keeps traversal values as a stack: push duplicates the top set, pop drops it but spares the last
 * one, and reset starts over with one default set.
 */
#include <Inventor/misc/SoState.h>

SoState::SoState(SoAction* action) : m_action(action) {
    reset();
}

SoState::~SoState() = default;

void SoState::push() {
    const Values top = m_stack.back();
    m_stack.push_back(top);
    ++m_pushCount;
}

void SoState::pop() {
    ++m_popCount;
    if (m_stack.size() > 1)
        m_stack.pop_back();
}

void SoState::reset() {
    m_stack.assign(1, Values());
    m_pushCount = 0;
    m_popCount = 0;
}
