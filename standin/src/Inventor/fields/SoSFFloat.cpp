#include <Inventor/SoInput.h>
#include <Inventor/fields/SoSFFloat.h>

#include "../StandinSupport.h"

#include <string>

SoType SoSFFloat::s_classTypeId;

void SoSFFloat::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = SoType::createType(SoField::getClassTypeId(), SbName("SFFloat"));
}

SoType SoSFFloat::getClassTypeId() {
    return s_classTypeId;
}

SoType SoSFFloat::getTypeId() const {
    return s_classTypeId;
}

SoSFFloat::SoSFFloat() : SoSFieldValue<float>(0.0f) {}

SoSFFloat::SoSFFloat(const float& value) : SoSFieldValue<float>(value) {}

bool SoSFFloat::readValue(SoInput* in) {
    float v = 0.0f;
    if (!in->read(v))
        return false;
    setValue(v);
    return true;
}

void SoSFFloat::writeValue(std::string& out) const {
    standin::appendFloat(out, getValue());
}
