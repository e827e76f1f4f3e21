#pragma once

#include <Inventor/SbVec3f.h>

class SbRotation;

typedef float SbMat[4][4];

// A 4x4 matrix in the classic toolkit's row-vector convention: points are rows multiplied
// on the left (p' = p * M), the translation sits in the fourth row, and a * b applies a
// first, then b.
class INVENTOR_API SbMatrix {
public:
    SbMatrix();
    SbMatrix(float a11, float a12, float a13, float a14, float a21, float a22, float a23, float a24,
             float a31, float a32, float a33, float a34, float a41, float a42, float a43,
             float a44);
    explicit SbMatrix(const SbMat& m);

    void setValue(const SbMat& m);
    void getValue(SbMat& m) const;
    const SbMat& getValue() const { return m_m; }

    void makeIdentity();
    static SbMatrix identity();
    void setScale(float s);
    void setScale(const SbVec3f& s);
    void setTranslate(const SbVec3f& t);
    void setRotate(const SbRotation& r);
    // Scale, then rotation, then translation.
    void setTransform(const SbVec3f& translation, const SbRotation& rotation,
                      const SbVec3f& scaleFactor);

    // The inverse; a singular matrix has none and gives the identity.
    SbMatrix inverse() const;
    SbMatrix transpose() const;
    float det4() const;

    SbMatrix& multRight(const SbMatrix& m); // this = this * m
    SbMatrix& multLeft(const SbMatrix& m);  // this = m * this
    // src as a point (w = 1, divided by the resulting w).
    void multVecMatrix(const SbVec3f& src, SbVec3f& dst) const;
    // src as a direction: the upper 3x3 part only, no translation.
    void multDirMatrix(const SbVec3f& src, SbVec3f& dst) const;

    float* operator[](int i) { return m_m[i]; }
    const float* operator[](int i) const { return m_m[i]; }
    SbMatrix& operator*=(const SbMatrix& m) { return multRight(m); }
    friend INVENTOR_API SbMatrix operator*(const SbMatrix& a, const SbMatrix& b);
    friend INVENTOR_API bool operator==(const SbMatrix& a, const SbMatrix& b);
    friend bool operator!=(const SbMatrix& a, const SbMatrix& b) { return !(a == b); }
    bool equals(const SbMatrix& m, float tolerance) const;

private:
    SbMat m_m;
};
