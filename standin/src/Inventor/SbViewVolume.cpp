/*
 * Describes a camera by its window bounds, near and far distances, orientation and position, and
 * derives matrices from them on request. The projection setters all pass through ortho, which also
 * resets the camera, so rotation and translation must be applied after them.
 */
#include <Inventor/SbViewVolume.h>

#include <cmath>

SbViewVolume::SbViewVolume() {
    ortho(-1.0f, 1.0f, -1.0f, 1.0f, 0.0f, 1.0f);
}

void SbViewVolume::ortho(float left, float right, float bottom, float top, float nearDist,
                         float farDist) {
    m_type = ORTHOGRAPHIC;
    m_left = left;
    m_right = right;
    m_bottom = bottom;
    m_top = top;
    m_near = nearDist;
    m_far = farDist;
    m_orientation = SbRotation();
    m_position.setValue(0.0f, 0.0f, 0.0f);
    m_direction.setValue(0.0f, 0.0f, -1.0f);
}

void SbViewVolume::frustum(float left, float right, float bottom, float top, float nearDist,
                           float farDist) {
    ortho(left, right, bottom, top, nearDist, farDist);
    // Has to follow the ortho call, which sets the type to ORTHOGRAPHIC.
    m_type = PERSPECTIVE;
}

void SbViewVolume::perspective(float fovy, float aspect, float nearDist, float farDist) {
    // Half the window height at the near distance, with fovy in radians: a quarter turn at
    // distance 1 gives top = 1, and aspect 2 then gives right = 2.
    const float top = nearDist * std::tan(fovy * 0.5f);
    const float right = top * aspect;
    frustum(-right, right, -top, top, nearDist, farDist);
}

void SbViewVolume::rotateCamera(const SbRotation& q) {
    m_orientation *= q;
    // The direction is derived from the orientation and must be refreshed whenever that changes.
    m_orientation.multVec(SbVec3f(0.0f, 0.0f, -1.0f), m_direction);
    m_direction.normalize();
}

void SbViewVolume::translateCamera(const SbVec3f& v) {
    m_position += v;
}

SbVec3f SbViewVolume::getSightPoint(float distFromEye) const {
    return m_position + m_direction * distFromEye;
}

void SbViewVolume::getMatrices(SbMatrix& affine, SbMatrix& proj) const {
    // Camera to world is rotate-then-translate; world to camera undoes it.
    SbMatrix toOrigin, unrotate;
    toOrigin.setTranslate(-m_position);
    unrotate.setRotate(m_orientation.inverse());
    affine = toOrigin * unrotate;

    const float l = m_left, r = m_right, b = m_bottom, t = m_top, n = m_near, f = m_far;
    // A window or depth range of zero extent uses 1 instead, which avoids dividing by zero.
    const float w = (r != l) ? r - l : 1.0f;
    const float h = (t != b) ? t - b : 1.0f;
    const float d = (f != n) ? f - n : 1.0f;
    if (m_type == PERSPECTIVE) {
        // The -1 entry makes w equal to -z, so the later divide shrinks distant points. With n = 1
        // and f = 3, z = -1 maps to depth -1 and z = -3 to 3 / 3 = 1.
        proj = SbMatrix(2.0f * n / w, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f * n / h, 0.0f, 0.0f, (r + l) / w,
                        (t + b) / h, -(f + n) / d, -1.0f, 0.0f, 0.0f, -2.0f * f * n / d, 0.0f);
    } else {
        proj = SbMatrix(2.0f / w, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f / h, 0.0f, 0.0f, 0.0f, 0.0f,
                        -2.0f / d, 0.0f, -(r + l) / w, -(t + b) / h, -(f + n) / d, 1.0f);
    }
}

SbMatrix SbViewVolume::getMatrix() const {
    SbMatrix affine, proj;
    getMatrices(affine, proj);
    return affine * proj;
}

void SbViewVolume::projectToScreen(const SbVec3f& src, SbVec3f& dst) const {
    SbVec3f ndc;
    getMatrix().multVecMatrix(src, ndc);
    // Shifts the -1 to 1 range of the view volume to 0 to 1 on each axis.
    dst.setValue((ndc[0] + 1.0f) * 0.5f, (ndc[1] + 1.0f) * 0.5f, (ndc[2] + 1.0f) * 0.5f);
}
