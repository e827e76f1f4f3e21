/*
 * A field holding one float, with its text form produced by the shared appendFloat() helper.
 */
#include <Inventor/SoInput.h>
#include <Inventor/fields/SoSFFloat.h>

#include "SoSFieldSource.h"

#include "../StandinSupport.h"

#include <string>

STANDIN_SFIELD_TYPE_SOURCE(SoSFFloat, "SFFloat")

SoSFFloat::SoSFFloat() : SoSFieldValue<float>(0.0f) {}

SoSFFloat::SoSFFloat(const float& value) : SoSFieldValue<float>(value) {}

bool SoSFFloat::readValue(SoInput* in) {
    float v = 0.0f;
    // A failed read returns before setValue(), so the field keeps its old value.
    if (!in->read(v))
        return false;
    setValue(v);
    return true;
}

void SoSFFloat::writeValue(std::string& out) const {
    standin::appendFloat(out, getValue());
}
