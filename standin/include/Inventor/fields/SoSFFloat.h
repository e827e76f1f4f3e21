#pragma once

#include <Inventor/fields/SoField.h>

class INVENTOR_API SoSFFloat : public SoSFieldValue<float> {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;

    SoSFFloat();
    explicit SoSFFloat(const float& value);
    using SoSFieldValue<float>::setValue;
    SoSFFloat& operator=(const float& value) {
        setValue(value);
        return *this;
    }

    bool readValue(SoInput* in) override;
    void writeValue(std::string& out) const override;

private:
    static SoType s_classTypeId;
};
