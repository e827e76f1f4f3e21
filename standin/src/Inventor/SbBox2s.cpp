/*
 * Keeps a 2D box of shorts as two corners, both inclusive. Corners are stored as given, without
 * sorting, and a maximum below its minimum on either axis means empty.
 */
#include <Inventor/SbBox2s.h>

#include <algorithm>

SbBox2s::SbBox2s() {
    makeEmpty();
}

SbBox2s::SbBox2s(short xmin, short ymin, short xmax, short ymax)
    : m_min(xmin, ymin), m_max(xmax, ymax) {}

SbBox2s::SbBox2s(const SbVec2s& min, const SbVec2s& max) : m_min(min), m_max(max) {}

void SbBox2s::setBounds(short xmin, short ymin, short xmax, short ymax) {
    m_min.setValue(xmin, ymin);
    m_max.setValue(xmax, ymax);
}

void SbBox2s::setBounds(const SbVec2s& min, const SbVec2s& max) {
    m_min = min;
    m_max = max;
}

void SbBox2s::getBounds(short& xmin, short& ymin, short& xmax, short& ymax) const {
    m_min.getValue(xmin, ymin);
    m_max.getValue(xmax, ymax);
}

void SbBox2s::getBounds(SbVec2s& min, SbVec2s& max) const {
    min = m_min;
    max = m_max;
}

void SbBox2s::extendBy(const SbVec2s& point) {
    for (int i = 0; i < 2; ++i) {
        m_min[i] = std::min(m_min[i], point[i]);
        m_max[i] = std::max(m_max[i], point[i]);
    }
}

// Edges count as inside; an empty box contains no point, as no value passes both tests on its
// inverted axis.
bool SbBox2s::intersect(const SbVec2s& point) const {
    for (int i = 0; i < 2; ++i)
        if (point[i] < m_min[i] || point[i] > m_max[i])
            return false;
    return true;
}

bool SbBox2s::isEmpty() const {
    return m_max[0] < m_min[0] || m_max[1] < m_min[1];
}

void SbBox2s::makeEmpty() {
    // Inverted extremes let the first extendBy set both corners: (5, 7) gives min and max (5, 7).
    m_min.setValue(32767, 32767);
    m_max.setValue(-32768, -32768);
}

// Compares corners only, so two empty boxes with different corners are unequal.
bool operator==(const SbBox2s& a, const SbBox2s& b) {
    return a.m_min == b.m_min && a.m_max == b.m_max;
}
