#pragma once

#include <Inventor/SbColor.h>
#include <Inventor/fields/SoField.h>

class INVENTOR_API SoSFColor : public SoSFieldValue<SbColor> {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;

    SoSFColor();
    explicit SoSFColor(const SbColor& value);
    using SoSFieldValue<SbColor>::setValue;
    void setValue(float r, float g, float b) { setValue(SbColor(r, g, b)); }
    SoSFColor& operator=(const SbColor& value) {
        setValue(value);
        return *this;
    }

    bool readValue(SoInput* in) override;
    void writeValue(std::string& out) const override;

private:
    static SoType s_classTypeId;
};
