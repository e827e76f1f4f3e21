#pragma once

#include <Inventor/SbVec3f.h>

class SbMatrix;

// The plane of points p with normal . p == distance; the normal is kept at unit length.
class INVENTOR_API SbPlane {
public:
    SbPlane();
    SbPlane(const SbVec3f& normal, float distanceFromOrigin);
    SbPlane(const SbVec3f& normal, const SbVec3f& point);
    SbPlane(const SbVec3f& p0, const SbVec3f& p1, const SbVec3f& p2);

    const SbVec3f& getNormal() const { return m_normal; }
    float getDistanceFromOrigin() const { return m_distance; }
    // Signed distance of a point: positive on the side the normal points to.
    float getDistance(const SbVec3f& point) const;
    // True for points on the side the normal points to, or on the plane itself.
    bool isInHalfSpace(const SbVec3f& point) const;
    void offset(float d);
    void transform(const SbMatrix& matrix);

    friend INVENTOR_API bool operator==(const SbPlane& a, const SbPlane& b);
    friend bool operator!=(const SbPlane& a, const SbPlane& b) { return !(a == b); }

private:
    SbVec3f m_normal;
    float m_distance;
};
