/*
 * A field holding a rotation, whose text form is an axis and an angle.
 */
#include <Inventor/SoInput.h>
#include <Inventor/fields/SoSFRotation.h>

#include "SoSFieldSource.h"

#include "../StandinSupport.h"

#include <string>

STANDIN_SFIELD_TYPE_SOURCE(SoSFRotation, "SFRotation")

SoSFRotation::SoSFRotation() : SoSFieldValue<SbRotation>() {}

SoSFRotation::SoSFRotation(const SbRotation& value) : SoSFieldValue<SbRotation>(value) {}

bool SoSFRotation::readValue(SoInput* in) {
    // Axis, then the angle in radians.
    float x, y, z, a;
    // A missing component fails the read before the field is changed.
    if (!in->read(x) || !in->read(y) || !in->read(z) || !in->read(a))
        return false;
    setValue(SbRotation(SbVec3f(x, y, z), a));
    return true;
}

void SoSFRotation::writeValue(std::string& out) const {
    SbVec3f axis;
    float radians = 0.0f;
    // Axis and angle are derived from the stored rotation, so they need not be the very numbers
    // that were read.
    getValue().getValue(axis, radians);
    for (int i = 0; i < 3; ++i) {
        standin::appendFloat(out, axis[i]);
        out += ' ';
    }
    standin::appendFloat(out, radians);
}
