/*
 * Provides arithmetic on three shorts. Component results are computed as int and narrowed back
 * through one helper, while the dot product stays an int.
 */
#include <Inventor/SbVec3s.h>

namespace {
// Values outside the 16-bit range wrap instead of clamping: 70000 becomes 4464.
short s16(int v) {
    return static_cast<short>(v);
}
} // namespace

SbVec3s& SbVec3s::setValue(short x, short y, short z) {
    m_v[0] = x;
    m_v[1] = y;
    m_v[2] = z;
    return *this;
}

void SbVec3s::getValue(short& x, short& y, short& z) const {
    x = m_v[0];
    y = m_v[1];
    z = m_v[2];
}

// The int result holds products too large for a short, such as 300 * 300 = 90000.
int SbVec3s::dot(const SbVec3s& v) const {
    return m_v[0] * v.m_v[0] + m_v[1] * v.m_v[1] + m_v[2] * v.m_v[2];
}

void SbVec3s::negate() {
    // Negating -32768 gives 32768 as an int, which narrows back to -32768.
    m_v[0] = s16(-m_v[0]);
    m_v[1] = s16(-m_v[1]);
    m_v[2] = s16(-m_v[2]);
}

SbVec3s& SbVec3s::operator+=(const SbVec3s& v) {
    m_v[0] = s16(m_v[0] + v.m_v[0]);
    m_v[1] = s16(m_v[1] + v.m_v[1]);
    m_v[2] = s16(m_v[2] + v.m_v[2]);
    return *this;
}

SbVec3s& SbVec3s::operator-=(const SbVec3s& v) {
    m_v[0] = s16(m_v[0] - v.m_v[0]);
    m_v[1] = s16(m_v[1] - v.m_v[1]);
    m_v[2] = s16(m_v[2] - v.m_v[2]);
    return *this;
}

SbVec3s& SbVec3s::operator*=(int d) {
    m_v[0] = s16(m_v[0] * d);
    m_v[1] = s16(m_v[1] * d);
    m_v[2] = s16(m_v[2] * d);
    return *this;
}

SbVec3s SbVec3s::operator-() const {
    SbVec3s r(*this);
    r.negate();
    return r;
}

SbVec3s operator+(const SbVec3s& a, const SbVec3s& b) {
    SbVec3s r(a);
    return r += b;
}

SbVec3s operator-(const SbVec3s& a, const SbVec3s& b) {
    SbVec3s r(a);
    return r -= b;
}

SbVec3s operator*(const SbVec3s& v, int d) {
    SbVec3s r(v);
    return r *= d;
}

SbVec3s operator*(int d, const SbVec3s& v) {
    return v * d;
}

bool operator==(const SbVec3s& a, const SbVec3s& b) {
    return a.m_v[0] == b.m_v[0] && a.m_v[1] == b.m_v[1] && a.m_v[2] == b.m_v[2];
}
