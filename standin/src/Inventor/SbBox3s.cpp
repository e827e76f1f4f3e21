/*
 * Keeps an axis-aligned box of short coordinates as two corners, with an inverted pair standing
 * for empty. Points added after makeEmpty pull the corners in to fit, and the containment test
 * reads the same pair.
 */
#include <Inventor/SbBox3s.h>

#include <algorithm>

SbBox3s::SbBox3s() {
    makeEmpty();
}

SbBox3s::SbBox3s(short xmin, short ymin, short zmin, short xmax, short ymax, short zmax)
    : m_min(xmin, ymin, zmin), m_max(xmax, ymax, zmax) {}

SbBox3s::SbBox3s(const SbVec3s& min, const SbVec3s& max) : m_min(min), m_max(max) {}

void SbBox3s::setBounds(short xmin, short ymin, short zmin, short xmax, short ymax, short zmax) {
    m_min.setValue(xmin, ymin, zmin);
    m_max.setValue(xmax, ymax, zmax);
}

void SbBox3s::setBounds(const SbVec3s& min, const SbVec3s& max) {
    m_min = min;
    m_max = max;
}

void SbBox3s::getBounds(short& xmin, short& ymin, short& zmin, short& xmax, short& ymax,
                        short& zmax) const {
    m_min.getValue(xmin, ymin, zmin);
    m_max.getValue(xmax, ymax, zmax);
}

void SbBox3s::getBounds(SbVec3s& min, SbVec3s& max) const {
    min = m_min;
    max = m_max;
}

void SbBox3s::extendBy(const SbVec3s& point) {
    for (int i = 0; i < 3; ++i) {
        m_min[i] = std::min(m_min[i], point[i]);
        m_max[i] = std::max(m_max[i], point[i]);
    }
}

bool SbBox3s::intersect(const SbVec3s& point) const {
    // Both faces are inclusive. An emptied box rejects all points, since no value is both at least
    // 32767 and at most -32768.
    for (int i = 0; i < 3; ++i)
        if (point[i] < m_min[i] || point[i] > m_max[i])
            return false;
    return true;
}

bool SbBox3s::isEmpty() const {
    return m_max[0] < m_min[0] || m_max[1] < m_min[1] || m_max[2] < m_min[2];
}

void SbBox3s::makeEmpty() {
    // The corners start at the opposite ends of the 16-bit range, so extending by (5, 5, 5) sets
    // both to (5, 5, 5).
    m_min.setValue(32767, 32767, 32767);
    m_max.setValue(-32768, -32768, -32768);
}

bool operator==(const SbBox3s& a, const SbBox3s& b) {
    return a.m_min == b.m_min && a.m_max == b.m_max;
}
