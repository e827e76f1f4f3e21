/*
 * A field holding one colour, converted to and from red, green and blue numbers separated by
 * spaces.
 */
#include <Inventor/SoInput.h>
#include <Inventor/fields/SoSFColor.h>

#include "SoSFieldSource.h"

#include "../StandinSupport.h"

#include <string>

STANDIN_SFIELD_TYPE_SOURCE(SoSFColor, "SFColor")

SoSFColor::SoSFColor() : SoSFieldValue<SbColor>() {}

SoSFColor::SoSFColor(const SbColor& value) : SoSFieldValue<SbColor>(value) {}

bool SoSFColor::readValue(SoInput* in) {
    float r, g, b;
    // Reading stops at the first missing component, and the field changes only when all three are
    // present. Values are not clamped here.
    if (!in->read(r) || !in->read(g) || !in->read(b))
        return false;
    setValue(SbColor(r, g, b));
    return true;
}

void SoSFColor::writeValue(std::string& out) const {
    const SbColor& c = getValue();
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            out += ' ';
        standin::appendFloat(out, c[i]);
    }
}
