#include <Inventor/SoInput.h>
#include <Inventor/fields/SoSFColor.h>

#include "../StandinSupport.h"

#include <string>

SoType SoSFColor::s_classTypeId;

void SoSFColor::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = SoType::createType(SoField::getClassTypeId(), SbName("SFColor"));
}

SoType SoSFColor::getClassTypeId() {
    return s_classTypeId;
}

SoType SoSFColor::getTypeId() const {
    return s_classTypeId;
}

SoSFColor::SoSFColor() : SoSFieldValue<SbColor>() {}

SoSFColor::SoSFColor(const SbColor& value) : SoSFieldValue<SbColor>(value) {}

bool SoSFColor::readValue(SoInput* in) {
    float r, g, b;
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
