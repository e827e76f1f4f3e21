/*
 * Keeps an axis-aligned box as a minimum and a maximum corner, and treats it as empty when the
 * maximum lies below the minimum on at least one axis. Growing starts from the inverted box that
 * makeEmpty leaves, so the first point added becomes both corners. Transforming uses the same
 * path: it empties the box and grows it again around the moved corners. Corners are stored as
 * given, without sorting.
 */
#include <Inventor/SbBox3f.h>
#include <Inventor/SbMatrix.h>

#include <algorithm>
#include <cfloat>

SbBox3f::SbBox3f() {
    makeEmpty();
}

SbBox3f::SbBox3f(float xmin, float ymin, float zmin, float xmax, float ymax, float zmax)
    : m_min(xmin, ymin, zmin), m_max(xmax, ymax, zmax) {}

SbBox3f::SbBox3f(const SbVec3f& min, const SbVec3f& max) : m_min(min), m_max(max) {}

void SbBox3f::setBounds(float xmin, float ymin, float zmin, float xmax, float ymax, float zmax) {
    m_min.setValue(xmin, ymin, zmin);
    m_max.setValue(xmax, ymax, zmax);
}

void SbBox3f::setBounds(const SbVec3f& min, const SbVec3f& max) {
    m_min = min;
    m_max = max;
}

void SbBox3f::getBounds(float& xmin, float& ymin, float& zmin, float& xmax, float& ymax,
                        float& zmax) const {
    m_min.getValue(xmin, ymin, zmin);
    m_max.getValue(xmax, ymax, zmax);
}

void SbBox3f::getBounds(SbVec3f& min, SbVec3f& max) const {
    min = m_min;
    max = m_max;
}

// After makeEmpty the result is the origin, because FLT_MAX and -FLT_MAX cancel.
SbVec3f SbBox3f::getCenter() const {
    return (m_min + m_max) * 0.5f;
}

void SbBox3f::getSize(float& sizeX, float& sizeY, float& sizeZ) const {
    if (isEmpty()) {
        sizeX = sizeY = sizeZ = 0.0f;
        return;
    }
    sizeX = m_max[0] - m_min[0];
    sizeY = m_max[1] - m_min[1];
    sizeZ = m_max[2] - m_min[2];
}

void SbBox3f::extendBy(const SbVec3f& point) {
    for (int i = 0; i < 3; ++i) {
        m_min[i] = std::min(m_min[i], point[i]);
        m_max[i] = std::max(m_max[i], point[i]);
    }
}

void SbBox3f::extendBy(const SbBox3f& box) {
    // An empty box may hold inverted extremes, and adding those as points would stretch this box
    // over the whole float range.
    if (box.isEmpty())
        return;
    extendBy(box.m_min);
    extendBy(box.m_max);
}

bool SbBox3f::intersect(const SbVec3f& point) const {
    for (int i = 0; i < 3; ++i)
        if (point[i] < m_min[i] || point[i] > m_max[i])
            return false;
    return true;
}

// The comparison is strict, so a box whose corners coincide holds one point and is not empty.
bool SbBox3f::isEmpty() const {
    return m_max[0] < m_min[0] || m_max[1] < m_min[1] || m_max[2] < m_min[2];
}

void SbBox3f::makeEmpty() {
    m_min.setValue(FLT_MAX, FLT_MAX, FLT_MAX);
    m_max.setValue(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

void SbBox3f::transform(const SbMatrix& matrix) {
    if (isEmpty())
        return;
    // Copies are needed because makeEmpty overwrites both corners before they are read.
    const SbVec3f lo = m_min;
    const SbVec3f hi = m_max;
    makeEmpty();
    // Bits 0, 1 and 2 of corner pick the high x, y and z: corner 5 is high x, low y, high z.
    for (int corner = 0; corner < 8; ++corner) {
        const SbVec3f p((corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1],
                        (corner & 4) ? hi[2] : lo[2]);
        SbVec3f q;
        matrix.multVecMatrix(p, q);
        extendBy(q);
    }
}

bool operator==(const SbBox3f& a, const SbBox3f& b) {
    return a.m_min == b.m_min && a.m_max == b.m_max;
}
