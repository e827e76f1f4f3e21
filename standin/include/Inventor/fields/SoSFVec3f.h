#pragma once

#include <Inventor/SbVec3f.h>
#include <Inventor/fields/SoField.h>

class INVENTOR_API SoSFVec3f : public SoSFieldValue<SbVec3f> {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;

    SoSFVec3f();
    explicit SoSFVec3f(const SbVec3f& value);
    using SoSFieldValue<SbVec3f>::setValue;
    void setValue(float x, float y, float z) { setValue(SbVec3f(x, y, z)); }
    SoSFVec3f& operator=(const SbVec3f& value) {
        setValue(value);
        return *this;
    }

    bool readValue(SoInput* in) override;
    void writeValue(std::string& out) const override;

private:
    static SoType s_classTypeId;
};
