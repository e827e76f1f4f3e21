/*
 * Passes three colour components straight through to setValue and getValue, without clamping.
 */
#include <Inventor/SbColor.h>

SbColor& SbColor::setRGB(float r, float g, float b) {
    setValue(r, g, b);
    return *this;
}

void SbColor::getRGB(float& r, float& g, float& b) const {
    getValue(r, g, b);
}
