#pragma once

#include <Inventor/SbBox3s.h>
#include <Inventor/fields/SoField.h>

class INVENTOR_API SoSFBox3s : public SoSFieldValue<SbBox3s> {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;

    SoSFBox3s();
    explicit SoSFBox3s(const SbBox3s& value);
    using SoSFieldValue<SbBox3s>::setValue;
    void setValue(short xmin, short ymin, short zmin, short xmax, short ymax, short zmax) {
        setValue(SbBox3s(xmin, ymin, zmin, xmax, ymax, zmax));
    }
    SoSFBox3s& operator=(const SbBox3s& value) {
        setValue(value);
        return *this;
    }

    bool readValue(SoInput* in) override;
    void writeValue(std::string& out) const override;

private:
    static SoType s_classTypeId;
};
