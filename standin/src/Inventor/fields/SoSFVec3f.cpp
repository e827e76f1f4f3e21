#include <Inventor/SoInput.h>
#include <Inventor/fields/SoSFVec3f.h>

#include "../StandinSupport.h"

#include <string>

SoType SoSFVec3f::s_classTypeId;

void SoSFVec3f::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = SoType::createType(SoField::getClassTypeId(), SbName("SFVec3f"));
}

SoType SoSFVec3f::getClassTypeId() {
    return s_classTypeId;
}

SoType SoSFVec3f::getTypeId() const {
    return s_classTypeId;
}

SoSFVec3f::SoSFVec3f() : SoSFieldValue<SbVec3f>() {}

SoSFVec3f::SoSFVec3f(const SbVec3f& value) : SoSFieldValue<SbVec3f>(value) {}

bool SoSFVec3f::readValue(SoInput* in) {
    float x, y, z;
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
