/*
 * An integer field whose values can carry names. The name table belongs to each field object;
 * reading accepts a name or a number, and writing prefers the name.
 */
#include <Inventor/SoInput.h>
#include <Inventor/fields/SoSFEnum.h>

#include "SoSFieldSource.h"

#include <string>

STANDIN_SFIELD_TYPE_SOURCE(SoSFEnum, "SFEnum")

SoSFEnum::SoSFEnum() : SoSFieldValue<int>(0) {}

SoSFEnum::SoSFEnum(int value) : SoSFieldValue<int>(value) {}

bool SoSFEnum::setValue(const SbName& name) {
    int value = 0;
    // An unknown name is refused and the current value stays.
    if (!findEnumValue(name, value))
        return false;
    setValue(value);
    return true;
}

void SoSFEnum::setEnums(int num, const int* values, const SbName* names) {
    // Replaces the whole table, so null arrays leave it empty.
    m_enums.clear();
    if (values == nullptr || names == nullptr)
        return;
    for (int i = 0; i < num; ++i)
        addEnum(values[i], names[i]);
}

void SoSFEnum::addEnum(int value, const SbName& name) {
    // Names are unique but values need not be: adding an existing name changes its value in place.
    for (Named& n : m_enums)
        if (n.name == name) {
            n.value = value;
            return;
        }
    m_enums.push_back(Named{value, name});
}

int SoSFEnum::getEnum(int index, SbName& name) const {
    // On a bad index name is left untouched. Since -1 could also be a listed value, compare the
    // index with getNumEnums() to tell the two apart.
    if (index < 0 || index >= getNumEnums())
        return -1;
    name = m_enums[static_cast<std::size_t>(index)].name;
    return m_enums[static_cast<std::size_t>(index)].value;
}

bool SoSFEnum::findEnumName(int value, SbName& name) const {
    // When several names share a value, the one added first wins, and so is the one written.
    for (const Named& n : m_enums)
        if (n.value == value) {
            name = n.name;
            return true;
        }
    return false;
}

bool SoSFEnum::findEnumValue(const SbName& name, int& value) const {
    for (const Named& n : m_enums)
        if (n.name == name) {
            value = n.value;
            return true;
        }
    return false;
}

bool SoSFEnum::readValue(SoInput* in) {
    std::string token;
    // Peeking leaves the token in the input, so the right typed read can follow once its first
    // character is known.
    if (!in->peek(token) || token.empty())
        return false;
    if (SbName::isIdentStartChar(token[0])) {
        SbName name;
        if (!in->read(name))
            return false;
        return setValue(name);
    }
    int32_t v = 0;
    if (!in->read(v))
        return false;
    // Numbers are taken without consulting the table. With only ON listed as 1, reading 7 is
    // accepted and is later written as 7, while 1 is written as ON.
    setValue(static_cast<int>(v));
    return true;
}

void SoSFEnum::writeValue(std::string& out) const {
    SbName name;
    if (findEnumName(getValue(), name))
        out += name.getString();
    else
        out += std::to_string(getValue());
}
