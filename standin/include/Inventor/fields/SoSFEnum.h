#pragma once

#include <Inventor/SbName.h>
#include <Inventor/fields/SoField.h>

#include <vector>

// An integer field whose values may have names. Any integer may be stored, named or not;
// scene files show a named value by its name.
class INVENTOR_API SoSFEnum : public SoSFieldValue<int> {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;

    SoSFEnum();
    explicit SoSFEnum(int value);
    using SoSFieldValue<int>::setValue;
    // Sets the value of that name; false (and nothing set) for an unknown name.
    bool setValue(const SbName& name);
    SoSFEnum& operator=(int value) {
        setValue(value);
        return *this;
    }

    // Replaces the value names.
    void setEnums(int num, const int* values, const SbName* names);
    void addEnum(int value, const SbName& name);
    int getNumEnums() const { return static_cast<int>(m_enums.size()); }
    // The value of name number index (and that name), or -1 outside the list.
    int getEnum(int index, SbName& name) const;
    bool findEnumName(int value, SbName& name) const;
    bool findEnumValue(const SbName& name, int& value) const;

    bool readValue(SoInput* in) override;
    void writeValue(std::string& out) const override;

private:
    struct Named {
        int value;
        SbName name;
    };
    static SoType s_classTypeId;
    std::vector<Named> m_enums;
};
