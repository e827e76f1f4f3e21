#pragma once

#include <Inventor/SbPlane.h>
#include <Inventor/fields/SoField.h>

class INVENTOR_API SoSFPlane : public SoSFieldValue<SbPlane> {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;

    SoSFPlane();
    explicit SoSFPlane(const SbPlane& value);
    using SoSFieldValue<SbPlane>::setValue;
    SoSFPlane& operator=(const SbPlane& value) {
        setValue(value);
        return *this;
    }

    bool readValue(SoInput* in) override;
    void writeValue(std::string& out) const override;

private:
    static SoType s_classTypeId;
};
