/*
 * Three floats with the usual vector arithmetic, the base of the toolkit's float geometry: boxes,
 * planes and view volumes hold it as a member, and SbColor derives from it.
 */
#pragma once

#include <Inventor/SbBasic.h>

class INVENTOR_API SbVec3f {
public:
    SbVec3f() : m_v{0.0f, 0.0f, 0.0f} {}
    SbVec3f(float x, float y, float z) : m_v{x, y, z} {}
    // The array parameter is really a pointer, so the caller must supply at least three floats.
    // Explicit keeps a bare float pointer from turning into a vector unasked.
    explicit SbVec3f(const float v[3]) : m_v{v[0], v[1], v[2]} {}

    SbVec3f& setValue(float x, float y, float z);
    SbVec3f& setValue(const float v[3]);
    void getValue(float& x, float& y, float& z) const;
    const float* getValue() const { return m_v; }

    float& operator[](int i) { return m_v[i]; }
    const float& operator[](int i) const { return m_v[i]; }

    float dot(const SbVec3f& v) const;
    SbVec3f cross(const SbVec3f& v) const;
    float length() const;
    // Scales to unit length and returns the length it had; a zero vector stays zero.
    float normalize();
    void negate();
    // Takes a tolerance, for results that rounding keeps from matching under operator==.
    bool equals(const SbVec3f& v, float tolerance) const;

    SbVec3f& operator+=(const SbVec3f& v);
    SbVec3f& operator-=(const SbVec3f& v);
    SbVec3f& operator*=(float d);
    SbVec3f& operator/=(float d);
    SbVec3f operator-() const;

    friend INVENTOR_API SbVec3f operator+(const SbVec3f& a, const SbVec3f& b);
    friend INVENTOR_API SbVec3f operator-(const SbVec3f& a, const SbVec3f& b);
    friend INVENTOR_API SbVec3f operator*(const SbVec3f& v, float d);
    friend INVENTOR_API SbVec3f operator*(float d, const SbVec3f& v);
    friend INVENTOR_API SbVec3f operator/(const SbVec3f& v, float d);
    friend INVENTOR_API bool operator==(const SbVec3f& a, const SbVec3f& b);
    friend bool operator!=(const SbVec3f& a, const SbVec3f& b) { return !(a == b); }

protected:
    // Protected rather than private, so that derived classes such as SbColor can reach the
    // components.
    float m_v[3];
};
