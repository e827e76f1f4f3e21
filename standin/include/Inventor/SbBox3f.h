#pragma once

#include <Inventor/SbVec3f.h>

class SbMatrix;

// An axis-aligned box. A new box is empty (minimum above maximum); extendBy grows it.
class INVENTOR_API SbBox3f {
public:
    SbBox3f();
    SbBox3f(float xmin, float ymin, float zmin, float xmax, float ymax, float zmax);
    SbBox3f(const SbVec3f& min, const SbVec3f& max);

    const SbVec3f& getMin() const { return m_min; }
    const SbVec3f& getMax() const { return m_max; }
    SbVec3f& getMin() { return m_min; }
    SbVec3f& getMax() { return m_max; }

    void setBounds(float xmin, float ymin, float zmin, float xmax, float ymax, float zmax);
    void setBounds(const SbVec3f& min, const SbVec3f& max);
    void getBounds(float& xmin, float& ymin, float& zmin, float& xmax, float& ymax,
                   float& zmax) const;
    void getBounds(SbVec3f& min, SbVec3f& max) const;

    SbVec3f getCenter() const;
    void getSize(float& sizeX, float& sizeY, float& sizeZ) const;
    void extendBy(const SbVec3f& point);
    void extendBy(const SbBox3f& box);
    bool intersect(const SbVec3f& point) const;
    bool isEmpty() const;
    void makeEmpty();
    // Replaces the box by the bounds of its eight corners transformed as points.
    void transform(const SbMatrix& matrix);

    friend INVENTOR_API bool operator==(const SbBox3f& a, const SbBox3f& b);
    friend bool operator!=(const SbBox3f& a, const SbBox3f& b) { return !(a == b); }

private:
    SbVec3f m_min;
    SbVec3f m_max;
};
