#include <Inventor/SoInput.h>
#include <Inventor/fields/SoSFInt32.h>

#include "../StandinSupport.h"

#include <string>

SoType SoSFInt32::s_classTypeId;

void SoSFInt32::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = SoType::createType(SoField::getClassTypeId(), SbName("SFInt32"));
}

SoType SoSFInt32::getClassTypeId() {
    return s_classTypeId;
}

SoType SoSFInt32::getTypeId() const {
    return s_classTypeId;
}

SoSFInt32::SoSFInt32() : SoSFieldValue<int32_t>(0) {}

SoSFInt32::SoSFInt32(const int32_t& value) : SoSFieldValue<int32_t>(value) {}

bool SoSFInt32::readValue(SoInput* in) {
    int32_t v = 0;
    if (!in->read(v))
        return false;
    setValue(v);
    return true;
}

void SoSFInt32::writeValue(std::string& out) const {
    out += std::to_string(getValue());
}
