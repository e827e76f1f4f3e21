#pragma once

#include <Inventor/SbMatrix.h>
#include <Inventor/SbRotation.h>
#include <Inventor/SbVec3f.h>

// A camera's view volume: a box (orthographic) or a frustum (perspective) in front of the
// camera, placed in world space by a rotation and a position. A new volume is the
// orthographic box from -1 to 1 in x and y, near 0 and far 1, at the origin looking down -z.
class INVENTOR_API SbViewVolume {
public:
    enum ProjectionType { ORTHOGRAPHIC = 0, PERSPECTIVE = 1 };

    SbViewVolume();

    void ortho(float left, float right, float bottom, float top, float nearDist, float farDist);
    void frustum(float left, float right, float bottom, float top, float nearDist, float farDist);
    // fovy is the full vertical angle in radians; aspect is width / height.
    void perspective(float fovy, float aspect, float nearDist, float farDist);
    // Turns the camera by q after its present orientation; the position stays.
    void rotateCamera(const SbRotation& q);
    void translateCamera(const SbVec3f& v);

    ProjectionType getProjectionType() const { return m_type; }
    // The camera's position (the eye point) in world space.
    const SbVec3f& getProjectionPoint() const { return m_position; }
    // The unit viewing direction in world space.
    const SbVec3f& getProjectionDirection() const { return m_direction; }
    const SbRotation& getCameraOrientation() const { return m_orientation; }
    float getNearDist() const { return m_near; }
    float getFarDist() const { return m_far; }
    float getWidth() const { return m_right - m_left; }
    float getHeight() const { return m_top - m_bottom; }
    float getDepth() const { return m_far - m_near; }
    SbVec3f getSightPoint(float distFromEye) const;

    // affine takes world space to camera space; proj takes camera space to clip space
    // (OpenGL's conventions, transposed for row vectors).
    void getMatrices(SbMatrix& affine, SbMatrix& proj) const;
    SbMatrix getMatrix() const;
    // World point to normalised screen coordinates: x, y and depth in 0 to 1.
    void projectToScreen(const SbVec3f& src, SbVec3f& dst) const;

private:
    ProjectionType m_type;
    float m_left, m_right, m_bottom, m_top, m_near, m_far;
    SbRotation m_orientation;
    SbVec3f m_position;
    SbVec3f m_direction;
};
