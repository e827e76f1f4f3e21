/*
 * A field holding one unsigned 32-bit integer, written as decimal text.
 */
#include <Inventor/SoInput.h>
#include <Inventor/fields/SoSFUInt32.h>

#include "SoSFieldSource.h"

#include <string>

STANDIN_SFIELD_TYPE_SOURCE(SoSFUInt32, "SFUInt32")

SoSFUInt32::SoSFUInt32() : SoSFieldValue<uint32_t>(0u) {}

SoSFUInt32::SoSFUInt32(const uint32_t& value) : SoSFieldValue<uint32_t>(value) {}

bool SoSFUInt32::readValue(SoInput* in) {
    uint32_t v = 0;
    // On failure the field is not touched, because setValue() comes only after a complete read.
    if (!in->read(v))
        return false;
    setValue(v);
    return true;
}

void SoSFUInt32::writeValue(std::string& out) const {
    out += std::to_string(getValue());
}
