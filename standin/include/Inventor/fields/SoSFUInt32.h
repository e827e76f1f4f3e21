#pragma once

#include <Inventor/fields/SoField.h>

class INVENTOR_API SoSFUInt32 : public SoSFieldValue<uint32_t> {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;

    SoSFUInt32();
    explicit SoSFUInt32(const uint32_t& value);
    using SoSFieldValue<uint32_t>::setValue;
    SoSFUInt32& operator=(const uint32_t& value) {
        setValue(value);
        return *this;
    }

    bool readValue(SoInput* in) override;
    void writeValue(std::string& out) const override;

private:
    static SoType s_classTypeId;
};
