/*
 * Provides the float vector arithmetic that the box, plane, rotation and matrix code builds on.
 * The compound operators change the vector in place, and the binary ones apply them to a copy.
 * Normalizing reports the old length, which the rotation code uses to notice vectors without a
 * direction.
 */
#include <Inventor/SbVec3f.h>

#include <cmath>

SbVec3f& SbVec3f::setValue(float x, float y, float z) {
    m_v[0] = x;
    m_v[1] = y;
    m_v[2] = z;
    return *this;
}

SbVec3f& SbVec3f::setValue(const float v[3]) {
    return setValue(v[0], v[1], v[2]);
}

void SbVec3f::getValue(float& x, float& y, float& z) const {
    x = m_v[0];
    y = m_v[1];
    z = m_v[2];
}

float SbVec3f::dot(const SbVec3f& v) const {
    return m_v[0] * v.m_v[0] + m_v[1] * v.m_v[1] + m_v[2] * v.m_v[2];
}

// The operand order sets the sign: x cross y is +z, while y cross x is -z.
SbVec3f SbVec3f::cross(const SbVec3f& v) const {
    return SbVec3f(m_v[1] * v.m_v[2] - m_v[2] * v.m_v[1], m_v[2] * v.m_v[0] - m_v[0] * v.m_v[2],
                   m_v[0] * v.m_v[1] - m_v[1] * v.m_v[0]);
}

float SbVec3f::length() const {
    return std::sqrt(dot(*this));
}

float SbVec3f::normalize() {
    const float len = length();
    // A zero vector has no direction and is left as it is, which also avoids dividing by zero.
    if (len > 0.0f) {
        m_v[0] /= len;
        m_v[1] /= len;
        m_v[2] /= len;
    }
    return len;
}

void SbVec3f::negate() {
    m_v[0] = -m_v[0];
    m_v[1] = -m_v[1];
    m_v[2] = -m_v[2];
}

bool SbVec3f::equals(const SbVec3f& v, float tolerance) const {
    const SbVec3f d = *this - v;
    return d.dot(d) <= tolerance * tolerance;
}

SbVec3f& SbVec3f::operator+=(const SbVec3f& v) {
    m_v[0] += v.m_v[0];
    m_v[1] += v.m_v[1];
    m_v[2] += v.m_v[2];
    return *this;
}

SbVec3f& SbVec3f::operator-=(const SbVec3f& v) {
    m_v[0] -= v.m_v[0];
    m_v[1] -= v.m_v[1];
    m_v[2] -= v.m_v[2];
    return *this;
}

SbVec3f& SbVec3f::operator*=(float d) {
    m_v[0] *= d;
    m_v[1] *= d;
    m_v[2] *= d;
    return *this;
}

SbVec3f& SbVec3f::operator/=(float d) {
    m_v[0] /= d;
    m_v[1] /= d;
    m_v[2] /= d;
    return *this;
}

SbVec3f SbVec3f::operator-() const {
    return SbVec3f(-m_v[0], -m_v[1], -m_v[2]);
}

SbVec3f operator+(const SbVec3f& a, const SbVec3f& b) {
    SbVec3f r(a);
    return r += b;
}

SbVec3f operator-(const SbVec3f& a, const SbVec3f& b) {
    SbVec3f r(a);
    return r -= b;
}

SbVec3f operator*(const SbVec3f& v, float d) {
    SbVec3f r(v);
    return r *= d;
}

SbVec3f operator*(float d, const SbVec3f& v) {
    return v * d;
}

SbVec3f operator/(const SbVec3f& v, float d) {
    SbVec3f r(v);
    return r /= d;
}

// Exact comparison; use equals where rounding may differ.
bool operator==(const SbVec3f& a, const SbVec3f& b) {
    return a.m_v[0] == b.m_v[0] && a.m_v[1] == b.m_v[1] && a.m_v[2] == b.m_v[2];
}
