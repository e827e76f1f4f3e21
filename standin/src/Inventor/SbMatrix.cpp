/*
 * Implements a 4x4 float matrix for row vectors: the vector stands on the left, translation sits
 * in the last row, and in a product a * b the effect of a comes first. Products all go through
 * multRight, which the other multiplying functions reuse. Points and directions have separate
 * transforms, because only points take part in translation and the perspective divide.
 */
#include <Inventor/SbMatrix.h>
#include <Inventor/SbRotation.h>

#include <cmath>

SbMatrix::SbMatrix() {
    makeIdentity();
}

SbMatrix::SbMatrix(float a11, float a12, float a13, float a14, float a21, float a22, float a23,
                   float a24, float a31, float a32, float a33, float a34, float a41, float a42,
                   float a43, float a44)
    : m_m{{a11, a12, a13, a14}, {a21, a22, a23, a24}, {a31, a32, a33, a34}, {a41, a42, a43, a44}} {}

SbMatrix::SbMatrix(const SbMat& m) {
    setValue(m);
}

void SbMatrix::setValue(const SbMat& m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m_m[i][j] = m[i][j];
}

void SbMatrix::getValue(SbMat& m) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = m_m[i][j];
}

void SbMatrix::makeIdentity() {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m_m[i][j] = (i == j) ? 1.0f : 0.0f;
}

SbMatrix SbMatrix::identity() {
    return SbMatrix();
}

void SbMatrix::setScale(float s) {
    setScale(SbVec3f(s, s, s));
}

// Anything the matrix held before is discarded, since it restarts from the identity.
void SbMatrix::setScale(const SbVec3f& s) {
    makeIdentity();
    m_m[0][0] = s[0];
    m_m[1][1] = s[1];
    m_m[2][2] = s[2];
}

void SbMatrix::setTranslate(const SbVec3f& t) {
    makeIdentity();
    m_m[3][0] = t[0];
    m_m[3][1] = t[1];
    m_m[3][2] = t[2];
}

void SbMatrix::setRotate(const SbRotation& r) {
    r.getValue(*this);
}

// Combines scale, then rotation, then translation. With scale 2, no rotation and translation (1,
// 0, 0), the point (3, 0, 0) goes to 6 and then to 7 on x.
void SbMatrix::setTransform(const SbVec3f& translation, const SbRotation& rotation,
                            const SbVec3f& scaleFactor) {
    SbMatrix r, t;
    // This has to come before the products, because setScale resets the matrix.
    setScale(scaleFactor);
    r.setRotate(rotation);
    t.setTranslate(translation);
    multRight(r);
    multRight(t);
}

SbMatrix SbMatrix::inverse() const {
    // Gauss-Jordan with partial pivoting, in double for headroom.
    double a[4][8];
    // The left half holds this matrix and the right half the identity. Row steps that turn the
    // left half into the identity turn the right half into the inverse.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m_m[i][j];
            a[i][j + 4] = (i == j) ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        // Taking the largest entry on or below the diagonal limits rounding error and gets past a
        // zero on the diagonal.
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        // A matrix with no usable pivot yields the identity, so the return value alone does not
        // tell a caller that inversion was impossible.
        if (std::fabs(a[pivot][col]) < 1e-30)
            return SbMatrix();
        if (pivot != col)
            for (int j = 0; j < 8; ++j) {
                const double tmp = a[col][j];
                a[col][j] = a[pivot][j];
                a[pivot][j] = tmp;
            }
        const double inv = 1.0 / a[col][col];
        for (int j = 0; j < 8; ++j)
            a[col][j] *= inv;
        // Clearing the column above as well as below the pivot makes a separate back substitution
        // unnecessary.
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0)
                continue;
            // The factor is saved first because the loop overwrites a[r][col] when j reaches col.
            const double f = a[r][col];
            for (int j = 0; j < 8; ++j)
                a[r][j] -= f * a[col][j];
        }
    }
    SbMatrix result;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            result.m_m[i][j] = static_cast<float>(a[i][j + 4]);
    return result;
}

SbMatrix SbMatrix::transpose() const {
    SbMatrix t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            t.m_m[i][j] = m_m[j][i];
    return t;
}

float SbMatrix::det4() const {
    // Laplace expansion over the first row with 3x3 minors.
    double det = 0.0;
    for (int c = 0; c < 4; ++c) {
        double minor[3][3];
        // The minor leaves out row 0 and column c. mj advances only on kept columns, so c = 1
        // packs columns 0, 2 and 3 together.
        for (int i = 1; i < 4; ++i) {
            int mj = 0;
            for (int j = 0; j < 4; ++j)
                if (j != c)
                    minor[i - 1][mj++] = m_m[i][j];
        }
        const double d3 = minor[0][0] * (minor[1][1] * minor[2][2] - minor[1][2] * minor[2][1]) -
                          minor[0][1] * (minor[1][0] * minor[2][2] - minor[1][2] * minor[2][0]) +
                          minor[0][2] * (minor[1][0] * minor[2][1] - minor[1][1] * minor[2][0]);
        det += ((c % 2) ? -1.0 : 1.0) * m_m[0][c] * d3;
    }
    return static_cast<float>(det);
}

SbMatrix& SbMatrix::multRight(const SbMatrix& m) {
    // The product is built aside because each old row entry is needed for four results, and m may
    // be this same matrix.
    SbMat r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i][j] = m_m[i][0] * m.m_m[0][j] + m_m[i][1] * m.m_m[1][j] + m_m[i][2] * m.m_m[2][j] +
                      m_m[i][3] * m.m_m[3][j];
    setValue(r);
    return *this;
}

// Computes m * this by running multRight on a copy of m, which leaves the argument untouched.
SbMatrix& SbMatrix::multLeft(const SbMatrix& m) {
    SbMatrix r(m);
    r.multRight(*this);
    *this = r;
    return *this;
}

// Treats src as (x, y, z, 1). Results collect in a local array, so src and dst may be the same
// object.
void SbMatrix::multVecMatrix(const SbVec3f& src, SbVec3f& dst) const {
    float out[4];
    for (int j = 0; j < 4; ++j)
        out[j] = src[0] * m_m[0][j] + src[1] * m_m[1][j] + src[2] * m_m[2][j] + m_m[3][j];
    // The divide is skipped for w = 1, where it changes nothing, and for w = 0, where it has no
    // finite result. An out of (2, 4, 6, 2) becomes (1, 2, 3).
    if (out[3] != 0.0f && out[3] != 1.0f)
        dst.setValue(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
    else
        dst.setValue(out[0], out[1], out[2]);
}

// Leaves out the last row, so translation has no effect on a direction.
void SbMatrix::multDirMatrix(const SbVec3f& src, SbVec3f& dst) const {
    float out[3];
    for (int j = 0; j < 3; ++j)
        out[j] = src[0] * m_m[0][j] + src[1] * m_m[1][j] + src[2] * m_m[2][j];
    dst.setValue(out[0], out[1], out[2]);
}

SbMatrix operator*(const SbMatrix& a, const SbMatrix& b) {
    SbMatrix r(a);
    return r.multRight(b);
}

bool operator==(const SbMatrix& a, const SbMatrix& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (a.m_m[i][j] != b.m_m[i][j])
                return false;
    return true;
}

// The tolerance is absolute and applies to each entry separately; a difference equal to it still
// passes.
bool SbMatrix::equals(const SbMatrix& m, float tolerance) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs(m_m[i][j] - m.m_m[i][j]) > tolerance)
                return false;
    return true;
}
