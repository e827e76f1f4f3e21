/*
 * Stores a plane as a normalized normal and a signed distance from the origin along it, so points
 * on the plane satisfy normal dot point = distance.
 */
#include <Inventor/SbMatrix.h>
#include <Inventor/SbPlane.h>

SbPlane::SbPlane() : m_normal(0.0f, 0.0f, 1.0f), m_distance(0.0f) {}

SbPlane::SbPlane(const SbVec3f& normal, float distanceFromOrigin)
    : m_normal(normal), m_distance(distanceFromOrigin) {
    m_normal.normalize();
}

SbPlane::SbPlane(const SbVec3f& normal, const SbVec3f& point) : m_normal(normal) {
    m_normal.normalize();
    m_distance = m_normal.dot(point);
}

// The order of the points sets the facing: (0, 0, 0), (1, 0, 0), (0, 1, 0) give a normal along +z.
SbPlane::SbPlane(const SbVec3f& p0, const SbVec3f& p1, const SbVec3f& p2) {
    m_normal = (p1 - p0).cross(p2 - p0);
    m_normal.normalize();
    m_distance = m_normal.dot(p0);
}

float SbPlane::getDistance(const SbVec3f& point) const {
    return m_normal.dot(point) - m_distance;
}

// Points exactly on the plane count as inside.
bool SbPlane::isInHalfSpace(const SbVec3f& point) const {
    return getDistance(point) >= 0.0f;
}

void SbPlane::offset(float d) {
    m_distance += d;
}

void SbPlane::transform(const SbMatrix& matrix) {
    // Move a point of the plane as a point and the normal by the inverse transpose.
    SbVec3f point = m_normal * m_distance;
    SbVec3f moved;
    matrix.multVecMatrix(point, moved);
    // The inverse transpose keeps the normal perpendicular to the plane under uneven scaling.
    const SbMatrix invT = matrix.inverse().transpose();
    SbVec3f n;
    invT.multDirMatrix(m_normal, n);
    n.normalize();
    m_normal = n;
    // The distance must be taken along the new normal, so this comes last.
    m_distance = m_normal.dot(moved);
}

bool operator==(const SbPlane& a, const SbPlane& b) {
    return a.m_normal == b.m_normal && a.m_distance == b.m_distance;
}
