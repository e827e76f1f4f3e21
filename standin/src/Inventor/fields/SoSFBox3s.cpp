/*
 * A field holding a box of short coordinates, converted to and from six integers separated by
 * spaces.
 */
#include <Inventor/SoInput.h>
#include <Inventor/fields/SoSFBox3s.h>

#include "SoSFieldSource.h"

#include <string>

STANDIN_SFIELD_TYPE_SOURCE(SoSFBox3s, "SFBox3s")

SoSFBox3s::SoSFBox3s() : SoSFieldValue<SbBox3s>() {}

SoSFBox3s::SoSFBox3s(const SbBox3s& value) : SoSFieldValue<SbBox3s>(value) {}

bool SoSFBox3s::readValue(SoInput* in) {
    // Minimum corner, then maximum corner.
    short v[6];
    // All six numbers must be read before the field is touched, so a short or malformed input
    // leaves the old value in place.
    for (short& c : v)
        if (!in->read(c))
            return false;
    setValue(SbBox3s(v[0], v[1], v[2], v[3], v[4], v[5]));
    return true;
}

void SoSFBox3s::writeValue(std::string& out) const {
    short v[6];
    // Bounds come out in the order readValue() expects, so written text can be read back.
    getValue().getBounds(v[0], v[1], v[2], v[3], v[4], v[5]);
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            out += ' ';
        out += std::to_string(v[i]);
    }
}
