/*
 * A field holding a plane, converted to and from four numbers.
 */
#include <Inventor/SoInput.h>
#include <Inventor/fields/SoSFPlane.h>

#include "SoSFieldSource.h"

#include "../StandinSupport.h"

#include <string>

STANDIN_SFIELD_TYPE_SOURCE(SoSFPlane, "SFPlane")

SoSFPlane::SoSFPlane() : SoSFieldValue<SbPlane>() {}

SoSFPlane::SoSFPlane(const SbPlane& value) : SoSFieldValue<SbPlane>(value) {}

bool SoSFPlane::readValue(SoInput* in) {
    // Normal, then the distance from the origin.
    float x, y, z, d;
    // The plane is built only when all four numbers are there; otherwise the field keeps its
    // value.
    if (!in->read(x) || !in->read(y) || !in->read(z) || !in->read(d))
        return false;
    setValue(SbPlane(SbVec3f(x, y, z), d));
    return true;
}

void SoSFPlane::writeValue(std::string& out) const {
    const SbPlane& p = getValue();
    // Taken by reference from the stored plane, and written before the distance to match the order
    // in readValue().
    const SbVec3f& n = p.getNormal();
    for (int i = 0; i < 3; ++i) {
        standin::appendFloat(out, n[i]);
        out += ' ';
    }
    standin::appendFloat(out, p.getDistanceFromOrigin());
}
