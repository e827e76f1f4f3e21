/*
 * Provides arithmetic on a pair of shorts, with the binary operators built on the compound ones
 * through a copy.
 */
#include <Inventor/SbVec2s.h>

SbVec2s& SbVec2s::setValue(short x, short y) {
    m_v[0] = x;
    m_v[1] = y;
    return *this;
}

void SbVec2s::getValue(short& x, short& y) const {
    x = m_v[0];
    y = m_v[1];
}

SbVec2s& SbVec2s::operator+=(const SbVec2s& v) {
    // The sum is computed as int and then narrowed, so with 16-bit shorts 32767 + 1 wraps to
    // -32768 rather than saturating.
    m_v[0] = static_cast<short>(m_v[0] + v.m_v[0]);
    m_v[1] = static_cast<short>(m_v[1] + v.m_v[1]);
    return *this;
}

SbVec2s& SbVec2s::operator-=(const SbVec2s& v) {
    m_v[0] = static_cast<short>(m_v[0] - v.m_v[0]);
    m_v[1] = static_cast<short>(m_v[1] - v.m_v[1]);
    return *this;
}

SbVec2s operator+(const SbVec2s& a, const SbVec2s& b) {
    SbVec2s r(a);
    return r += b;
}

SbVec2s operator-(const SbVec2s& a, const SbVec2s& b) {
    SbVec2s r(a);
    return r -= b;
}

bool operator==(const SbVec2s& a, const SbVec2s& b) {
    return a.m_v[0] == b.m_v[0] && a.m_v[1] == b.m_v[1];
}
