#include <Inventor/SoInput.h>
#include <Inventor/fields/SoSFPlane.h>

#include "../StandinSupport.h"

#include <string>

SoType SoSFPlane::s_classTypeId;

void SoSFPlane::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = SoType::createType(SoField::getClassTypeId(), SbName("SFPlane"));
}

SoType SoSFPlane::getClassTypeId() {
    return s_classTypeId;
}

SoType SoSFPlane::getTypeId() const {
    return s_classTypeId;
}

SoSFPlane::SoSFPlane() : SoSFieldValue<SbPlane>() {}

SoSFPlane::SoSFPlane(const SbPlane& value) : SoSFieldValue<SbPlane>(value) {}

bool SoSFPlane::readValue(SoInput* in) {
    // Normal, then the distance from the origin.
    float x, y, z, d;
    if (!in->read(x) || !in->read(y) || !in->read(z) || !in->read(d))
        return false;
    setValue(SbPlane(SbVec3f(x, y, z), d));
    return true;
}

void SoSFPlane::writeValue(std::string& out) const {
    const SbPlane& p = getValue();
    const SbVec3f& n = p.getNormal();
    for (int i = 0; i < 3; ++i) {
        standin::appendFloat(out, n[i]);
        out += ' ';
    }
    standin::appendFloat(out, p.getDistanceFromOrigin());
}
