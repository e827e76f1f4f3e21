/*
 * A field holding one signed 32-bit integer, written as decimal text.
 */
#include <Inventor/SoInput.h>
#include <Inventor/fields/SoSFInt32.h>

#include "SoSFieldSource.h"

#include <string>

STANDIN_SFIELD_TYPE_SOURCE(SoSFInt32, "SFInt32")

SoSFInt32::SoSFInt32() : SoSFieldValue<int32_t>(0) {}

SoSFInt32::SoSFInt32(const int32_t& value) : SoSFieldValue<int32_t>(value) {}

bool SoSFInt32::readValue(SoInput* in) {
    int32_t v = 0;
    // The number goes into a local first, so a failed read leaves the field unchanged.
    if (!in->read(v))
        return false;
    setValue(v);
    return true;
}

void SoSFInt32::writeValue(std::string& out) const {
    out += std::to_string(getValue());
}
