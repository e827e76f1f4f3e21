/*
 * Sets, reads and compares a pair of floats; equality is exact, with no tolerance.
 */
#include <Inventor/SbVec2f.h>

SbVec2f& SbVec2f::setValue(float x, float y) {
    m_v[0] = x;
    m_v[1] = y;
    return *this;
}

void SbVec2f::getValue(float& x, float& y) const {
    x = m_v[0];
    y = m_v[1];
}

bool operator==(const SbVec2f& a, const SbVec2f& b) {
    return a.m_v[0] == b.m_v[0] && a.m_v[1] == b.m_v[1];
}
