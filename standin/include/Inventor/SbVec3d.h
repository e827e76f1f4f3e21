/*
 * The double-precision counterpart of SbVec3f, with the components in one array and the arithmetic
 * declared as members and friends. No conversion between the two types is declared here.
 */
#pragma once

#include <Inventor/SbBasic.h>

class INVENTOR_API SbVec3d {
public:
    SbVec3d() : m_v{0.0, 0.0, 0.0} {}
    SbVec3d(double x, double y, double z) : m_v{x, y, z} {}

    SbVec3d& setValue(double x, double y, double z);
    void getValue(double& x, double& y, double& z) const;
    /* Three consecutive doubles inside the vector; the pointer dies with it. */
    const double* getValue() const { return m_v; }

    double& operator[](int i) { return m_v[i]; }
    const double& operator[](int i) const { return m_v[i]; }

    double dot(const SbVec3d& v) const;
    SbVec3d cross(const SbVec3d& v) const;
    double length() const;
    double normalize();

    SbVec3d& operator+=(const SbVec3d& v);
    SbVec3d& operator-=(const SbVec3d& v);
    SbVec3d& operator*=(double d);
    SbVec3d operator-() const;

    friend INVENTOR_API SbVec3d operator+(const SbVec3d& a, const SbVec3d& b);
    friend INVENTOR_API SbVec3d operator-(const SbVec3d& a, const SbVec3d& b);
    friend INVENTOR_API SbVec3d operator*(const SbVec3d& v, double d);
    /* A friend because the left operand is a plain double, which no member operator could take; it
       lets the factor stand on either side. */
    friend INVENTOR_API SbVec3d operator*(double d, const SbVec3d& v);
    friend INVENTOR_API bool operator==(const SbVec3d& a, const SbVec3d& b);
    friend bool operator!=(const SbVec3d& a, const SbVec3d& b) { return !(a == b); }

private:
    double m_v[3];
};
