/*
 * Provides vector arithmetic in double precision. Binary operators copy one operand and apply the
 * compound form, so each formula lives in one place, and length and normalize both build on dot.
 */
#include <Inventor/SbVec3d.h>

#include <cmath>

SbVec3d& SbVec3d::setValue(double x, double y, double z) {
    m_v[0] = x;
    m_v[1] = y;
    m_v[2] = z;
    return *this;
}

void SbVec3d::getValue(double& x, double& y, double& z) const {
    x = m_v[0];
    y = m_v[1];
    z = m_v[2];
}

double SbVec3d::dot(const SbVec3d& v) const {
    return m_v[0] * v.m_v[0] + m_v[1] * v.m_v[1] + m_v[2] * v.m_v[2];
}

// Follows the right-hand rule: x cross y gives z. Swapping the operands flips the sign.
SbVec3d SbVec3d::cross(const SbVec3d& v) const {
    return SbVec3d(m_v[1] * v.m_v[2] - m_v[2] * v.m_v[1], m_v[2] * v.m_v[0] - m_v[0] * v.m_v[2],
                   m_v[0] * v.m_v[1] - m_v[1] * v.m_v[0]);
}

double SbVec3d::length() const {
    return std::sqrt(dot(*this));
}

// Returns the length from before scaling: (3, 4, 0) returns 5 and becomes (0.6, 0.8, 0). A zero
// vector stays unchanged and returns 0, which lets callers detect it.
double SbVec3d::normalize() {
    const double len = length();
    if (len > 0.0) {
        m_v[0] /= len;
        m_v[1] /= len;
        m_v[2] /= len;
    }
    return len;
}

SbVec3d& SbVec3d::operator+=(const SbVec3d& v) {
    m_v[0] += v.m_v[0];
    m_v[1] += v.m_v[1];
    m_v[2] += v.m_v[2];
    return *this;
}

SbVec3d& SbVec3d::operator-=(const SbVec3d& v) {
    m_v[0] -= v.m_v[0];
    m_v[1] -= v.m_v[1];
    m_v[2] -= v.m_v[2];
    return *this;
}

SbVec3d& SbVec3d::operator*=(double d) {
    m_v[0] *= d;
    m_v[1] *= d;
    m_v[2] *= d;
    return *this;
}

SbVec3d SbVec3d::operator-() const {
    return SbVec3d(-m_v[0], -m_v[1], -m_v[2]);
}

SbVec3d operator+(const SbVec3d& a, const SbVec3d& b) {
    SbVec3d r(a);
    return r += b;
}

SbVec3d operator-(const SbVec3d& a, const SbVec3d& b) {
    SbVec3d r(a);
    return r -= b;
}

SbVec3d operator*(const SbVec3d& v, double d) {
    SbVec3d r(v);
    return r *= d;
}

SbVec3d operator*(double d, const SbVec3d& v) {
    return v * d;
}

bool operator==(const SbVec3d& a, const SbVec3d& b) {
    return a.m_v[0] == b.m_v[0] && a.m_v[1] == b.m_v[1] && a.m_v[2] == b.m_v[2];
}
