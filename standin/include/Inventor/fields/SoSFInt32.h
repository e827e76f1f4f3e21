#pragma once

#include <Inventor/fields/SoField.h>

class INVENTOR_API SoSFInt32 : public SoSFieldValue<int32_t> {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;

    SoSFInt32();
    explicit SoSFInt32(const int32_t& value);
    using SoSFieldValue<int32_t>::setValue;
    SoSFInt32& operator=(const int32_t& value) {
        setValue(value);
        return *this;
    }

    bool readValue(SoInput* in) override;
    void writeValue(std::string& out) const override;

private:
    static SoType s_classTypeId;
};
