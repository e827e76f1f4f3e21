#pragma once

#include <Inventor/SbVec3f.h>

// An RGB colour; the components are not clamped.
class INVENTOR_API SbColor : public SbVec3f {
public:
    SbColor() = default;
    SbColor(float r, float g, float b) : SbVec3f(r, g, b) {}
    SbColor(const SbVec3f& v) : SbVec3f(v) {}
    explicit SbColor(const float rgb[3]) : SbVec3f(rgb) {}

    SbColor& setRGB(float r, float g, float b);
    void getRGB(float& r, float& g, float& b) const;
};
