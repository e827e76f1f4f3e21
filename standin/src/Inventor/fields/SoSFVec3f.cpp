/*
 * A field holding a vector of three floats, converted to and from numbers separated by spaces.
 */
#include <Inventor/SoInput.h>
#include <Inventor/fields/SoSFVec3f.h>

#include "SoSFieldSource.h"

#include "../StandinSupport.h"

#include <string>

STANDIN_SFIELD_TYPE_SOURCE(SoSFVec3f, "SFVec3f")

SoSFVec3f::SoSFVec3f() : SoSFieldValue<SbVec3f>() {}

SoSFVec3f::SoSFVec3f(const SbVec3f& value) : SoSFieldValue<SbVec3f>(value) {}

bool SoSFVec3f::readValue(SoInput* in) {
    float x, y, z;
    // All three components are needed; if one is missing, the stored vector stays as it was.
    if (!in->read(x) || !in->read(y) || !in->read(z))
        return false;
    setValue(SbVec3f(x, y, z));
    return true;
}

void SoSFVec3f::writeValue(std::string& out) const {
    const SbVec3f& v = getValue();
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            out += ' ';
        standin::appendFloat(out, v[i]);
    }
}
