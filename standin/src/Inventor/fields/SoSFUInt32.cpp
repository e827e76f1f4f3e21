#include <Inventor/SoInput.h>
#include <Inventor/fields/SoSFUInt32.h>

#include "../StandinSupport.h"

#include <string>

SoType SoSFUInt32::s_classTypeId;

void SoSFUInt32::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = SoType::createType(SoField::getClassTypeId(), SbName("SFUInt32"));
}

SoType SoSFUInt32::getClassTypeId() {
    return s_classTypeId;
}

SoType SoSFUInt32::getTypeId() const {
    return s_classTypeId;
}

SoSFUInt32::SoSFUInt32() : SoSFieldValue<uint32_t>(0u) {}

SoSFUInt32::SoSFUInt32(const uint32_t& value) : SoSFieldValue<uint32_t>(value) {}

bool SoSFUInt32::readValue(SoInput* in) {
    uint32_t v = 0;
    if (!in->read(v))
        return false;
    setValue(v);
    return true;
}

void SoSFUInt32::writeValue(std::string& out) const {
    out += std::to_string(getValue());
}
