/*
 * Stores a rotation as a quaternion with x, y, z in the first three slots and w in the last. The
 * setters keep it at unit length, which inversion and matrix conversion rely on, and input that
 * defines no rotation becomes the identity. Constructors start from the identity and hand over to
 * the matching setValue. In a * b, a is applied first, which matches the row-vector matrices used
 * to turn vectors.
 */
#include <Inventor/SbMatrix.h>
#include <Inventor/SbRotation.h>

#include <cmath>

namespace {
const float kPi = 3.14159265358979323846f;
} // namespace

SbRotation::SbRotation() : m_q{0.0f, 0.0f, 0.0f, 1.0f} {}

SbRotation::SbRotation(const SbVec3f& axis, float radians) : SbRotation() {
    setValue(axis, radians);
}

SbRotation::SbRotation(float q0, float q1, float q2, float q3) : SbRotation() {
    setValue(q0, q1, q2, q3);
}

SbRotation::SbRotation(const SbVec3f& rotateFrom, const SbVec3f& rotateTo) : SbRotation() {
    setValue(rotateFrom, rotateTo);
}

SbRotation::SbRotation(const SbMatrix& m) : SbRotation() {
    setValue(m);
}

SbRotation& SbRotation::setValue(const SbVec3f& axis, float radians) {
    SbVec3f a(axis);
    // normalize returns the length before scaling, so zero means the axis had no direction.
    if (a.normalize() == 0.0f) {
        m_q[0] = m_q[1] = m_q[2] = 0.0f;
        m_q[3] = 1.0f;
        return *this;
    }
    // A quaternion carries half the angle: a quarter turn about z gives about (0, 0, 0.707,
    // 0.707).
    const float s = std::sin(radians * 0.5f);
    m_q[0] = a[0] * s;
    m_q[1] = a[1] * s;
    m_q[2] = a[2] * s;
    m_q[3] = std::cos(radians * 0.5f);
    return *this;
}

SbRotation& SbRotation::setValue(float q0, float q1, float q2, float q3) {
    m_q[0] = q0;
    m_q[1] = q1;
    m_q[2] = q2;
    m_q[3] = q3;
    normalizeQuat();
    return *this;
}

SbRotation& SbRotation::setValue(const SbVec3f& rotateFrom, const SbVec3f& rotateTo) {
    SbVec3f from(rotateFrom), to(rotateTo);
    if (from.normalize() == 0.0f || to.normalize() == 0.0f)
        return setValue(0.0f, 0.0f, 0.0f, 1.0f);
    const float d = from.dot(to);
    // Nearly parallel vectors have a cross product too short to give a dependable axis. Together
    // with the opposite case below, this also keeps rounding from passing acos a value outside -1
    // to 1.
    if (d >= 1.0f - 1e-6f)
        return setValue(0.0f, 0.0f, 0.0f, 1.0f);
    if (d <= -1.0f + 1e-6f) {
        // Opposite directions: half a turn about any axis across from.
        SbVec3f axis = from.cross(SbVec3f(1.0f, 0.0f, 0.0f));
        // The x axis gives no perpendicular when from lies along it. For from = (1, 0, 0), the y
        // axis then gives (0, 0, 1).
        if (axis.length() < 1e-3f)
            axis = from.cross(SbVec3f(0.0f, 1.0f, 0.0f));
        return setValue(axis, kPi);
    }
    // The cross product need not have unit length, because the axis form of setValue normalizes
    // it.
    return setValue(from.cross(to), std::acos(d));
}

SbRotation& SbRotation::setValue(const SbMatrix& m) {
    // r[i][j] is the column-vector form, the transpose of the row-vector matrix.
    float r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = m[j][i];
    // The trace equals 4w² - 1 for a pure rotation, so a positive trace means w is large enough to
    // divide by. The other branches solve for the largest of x, y and z instead, which avoids
    // dividing by a value near zero.
    const float trace = r[0][0] + r[1][1] + r[2][2];
    float x, y, z, w;
    if (trace > 0.0f) {
        // s is 4w. The identity has trace 3, so s = 4 and w = 1.
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        w = 0.25f * s;
        x = (r[2][1] - r[1][2]) / s;
        y = (r[0][2] - r[2][0]) / s;
        z = (r[1][0] - r[0][1]) / s;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        // s is 4x here. A half turn about x has the diagonal (1, -1, -1), giving s = 4, x = 1 and
        // w = 0.
        const float s = std::sqrt(1.0f + r[0][0] - r[1][1] - r[2][2]) * 2.0f;
        w = (r[2][1] - r[1][2]) / s;
        x = 0.25f * s;
        y = (r[0][1] + r[1][0]) / s;
        z = (r[0][2] + r[2][0]) / s;
    } else if (r[1][1] > r[2][2]) {
        const float s = std::sqrt(1.0f + r[1][1] - r[0][0] - r[2][2]) * 2.0f;
        w = (r[0][2] - r[2][0]) / s;
        x = (r[0][1] + r[1][0]) / s;
        y = 0.25f * s;
        z = (r[1][2] + r[2][1]) / s;
    } else {
        const float s = std::sqrt(1.0f + r[2][2] - r[0][0] - r[1][1]) * 2.0f;
        w = (r[1][0] - r[0][1]) / s;
        x = (r[0][2] + r[2][0]) / s;
        y = (r[1][2] + r[2][1]) / s;
        z = 0.25f * s;
    }
    return setValue(x, y, z, w);
}

void SbRotation::getValue(float& q0, float& q1, float& q2, float& q3) const {
    q0 = m_q[0];
    q1 = m_q[1];
    q2 = m_q[2];
    q3 = m_q[3];
}

void SbRotation::getValue(SbVec3f& axis, float& radians) const {
    const float s = std::sqrt(m_q[0] * m_q[0] + m_q[1] * m_q[1] + m_q[2] * m_q[2]);
    // With almost no rotation the axis is undefined, so z with angle 0 is reported rather than
    // dividing by a tiny s.
    if (s < 1e-7f) {
        axis.setValue(0.0f, 0.0f, 1.0f);
        radians = 0.0f;
        return;
    }
    axis.setValue(m_q[0] / s, m_q[1] / s, m_q[2] / s);
    // s is positive here, so the angle lies between 0 and a full turn.
    radians = 2.0f * std::atan2(s, m_q[3]);
}

void SbRotation::getValue(SbMatrix& matrix) const {
    const float x = m_q[0], y = m_q[1], z = m_q[2], w = m_q[3];
    // Row-vector form: the transpose of the usual column rotation matrix.
    matrix = SbMatrix(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w),
                      0.0f, 2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z),
                      2.0f * (y * z + x * w), 0.0f, 2.0f * (x * z + y * w), 2.0f * (y * z - x * w),
                      1.0f - 2.0f * (x * x + y * y), 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

SbRotation SbRotation::inverse() const {
    SbRotation r(*this);
    return r.invert();
}

// Negating the vector part gives the inverse only because the quaternion has unit length.
SbRotation& SbRotation::invert() {
    m_q[0] = -m_q[0];
    m_q[1] = -m_q[1];
    m_q[2] = -m_q[2];
    return *this;
}

void SbRotation::multVec(const SbVec3f& src, SbVec3f& dst) const {
    SbMatrix m;
    getValue(m);
    m.multDirMatrix(src, dst);
}

bool SbRotation::equals(const SbRotation& r, float tolerance) const {
    // q and -q are the same rotation.
    bool same = true, opposite = true;
    for (int i = 0; i < 4; ++i) {
        same = same && std::fabs(m_q[i] - r.m_q[i]) <= tolerance;
        opposite = opposite && std::fabs(m_q[i] + r.m_q[i]) <= tolerance;
    }
    return same || opposite;
}

SbRotation& SbRotation::operator*=(const SbRotation& r) {
    // this first, then r: the Hamilton product r.q * this.q.
    const float px = r.m_q[0], py = r.m_q[1], pz = r.m_q[2], pw = r.m_q[3];
    // Both operands are read into locals first, because the writes below would spoil later terms,
    // and r may be this same object.
    const float qx = m_q[0], qy = m_q[1], qz = m_q[2], qw = m_q[3];
    m_q[0] = pw * qx + px * qw + py * qz - pz * qy;
    m_q[1] = pw * qy - px * qz + py * qw + pz * qx;
    m_q[2] = pw * qz + px * qy - py * qx + pz * qw;
    m_q[3] = pw * qw - px * qx - py * qy - pz * qz;
    // Renormalizing after each product stops rounding error from building up over long chains.
    normalizeQuat();
    return *this;
}

SbRotation operator*(const SbRotation& a, const SbRotation& b) {
    SbRotation r(a);
    return r *= b;
}

// Compares stored components exactly, so q and -q count as different here, unlike in equals.
bool operator==(const SbRotation& a, const SbRotation& b) {
    return a.m_q[0] == b.m_q[0] && a.m_q[1] == b.m_q[1] && a.m_q[2] == b.m_q[2] &&
           a.m_q[3] == b.m_q[3];
}

void SbRotation::normalizeQuat() {
    const float len =
        std::sqrt(m_q[0] * m_q[0] + m_q[1] * m_q[1] + m_q[2] * m_q[2] + m_q[3] * m_q[3]);
    // A zero, infinite or NaN length cannot be divided out, so the identity takes its place.
    if (len == 0.0f || !std::isfinite(len)) {
        m_q[0] = m_q[1] = m_q[2] = 0.0f;
        m_q[3] = 1.0f;
        return;
    }
    for (float& c : m_q)
        c /= len;
}
