#pragma once

#include <Inventor/SbRotation.h>
#include <Inventor/fields/SoField.h>

class INVENTOR_API SoSFRotation : public SoSFieldValue<SbRotation> {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;

    SoSFRotation();
    explicit SoSFRotation(const SbRotation& value);
    using SoSFieldValue<SbRotation>::setValue;
    void setValue(const SbVec3f& axis, float radians) { setValue(SbRotation(axis, radians)); }
    SoSFRotation& operator=(const SbRotation& value) {
        setValue(value);
        return *this;
    }

    bool readValue(SoInput* in) override;
    void writeValue(std::string& out) const override;

private:
    static SoType s_classTypeId;
};
