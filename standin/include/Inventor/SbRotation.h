#pragma once

#include <Inventor/SbVec3f.h>

class SbMatrix;

// A rotation held as a unit quaternion (x, y, z, w). Products read left to right:
// (a * b) rotates by a first, then by b, matching SbMatrix's row-vector convention.
class INVENTOR_API SbRotation {
public:
    SbRotation();
    SbRotation(const SbVec3f& axis, float radians);
    SbRotation(float q0, float q1, float q2, float q3);
    // The shortest rotation that turns direction rotateFrom into direction rotateTo.
    SbRotation(const SbVec3f& rotateFrom, const SbVec3f& rotateTo);
    explicit SbRotation(const SbMatrix& m);

    SbRotation& setValue(const SbVec3f& axis, float radians);
    SbRotation& setValue(float q0, float q1, float q2, float q3);
    SbRotation& setValue(const SbVec3f& rotateFrom, const SbVec3f& rotateTo);
    // Takes the rotation part of a matrix without scale or shear.
    SbRotation& setValue(const SbMatrix& m);

    const float* getValue() const { return m_q; }
    void getValue(float& q0, float& q1, float& q2, float& q3) const;
    void getValue(SbVec3f& axis, float& radians) const;
    void getValue(SbMatrix& matrix) const;

    SbRotation inverse() const;
    SbRotation& invert();
    void multVec(const SbVec3f& src, SbVec3f& dst) const;
    bool equals(const SbRotation& r, float tolerance) const;

    SbRotation& operator*=(const SbRotation& r);
    friend INVENTOR_API SbRotation operator*(const SbRotation& a, const SbRotation& b);
    friend INVENTOR_API bool operator==(const SbRotation& a, const SbRotation& b);
    friend bool operator!=(const SbRotation& a, const SbRotation& b) { return !(a == b); }

    static SbRotation identity() { return SbRotation(); }

private:
    void normalizeQuat();
    float m_q[4];
};
