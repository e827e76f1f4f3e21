/*
 * Maps field names to byte offsets within a container, so that one table serves every instance of
 * a class. addField() measures the offset on one object, and getField() adds it to the address of
 * another.
 */
#include <Inventor/fields/SoField.h>
#include <Inventor/fields/SoFieldContainer.h>
#include <Inventor/fields/SoFieldData.h>

namespace {
const SbName& emptyName() {
    static const SbName* name = new SbName("");
    return *name;
}
} // namespace

SoFieldData::SoFieldData() = default;

SoFieldData::SoFieldData(const SoFieldData* parent) {
    // Inherited entries are copied first, so they keep the indexes they have in the parent;
    // entries added to the parent later do not appear here.
    if (parent != nullptr)
        m_entries = parent->m_entries;
}

SoFieldData::SoFieldData(const SoFieldData& other) = default;

SoFieldData& SoFieldData::operator=(const SoFieldData& other) = default;

SoFieldData::~SoFieldData() = default;

void SoFieldData::addField(SoFieldContainer* base, const char* fieldName, const SoField* field) {
    if (base == nullptr || field == nullptr)
        return;
    // The field must be a member of the object at base. A field at address 1048 in an object at
    // 1000 gives 48, and for an object at 5000 getField() then returns 5048.
    const std::ptrdiff_t offset =
        reinterpret_cast<const char*>(field) - reinterpret_cast<const char*>(base);
    const SbName name(fieldName);
    for (Entry& e : m_entries)
        if (e.name == name) {
            // Adding a known name again updates its offset in place, keeping its index and
            // avoiding a duplicate.
            e.offset = offset;
            return;
        }
    m_entries.push_back(Entry{name, offset});
}

const SbName& SoFieldData::getFieldName(int index) const {
    if (index < 0 || index >= getNumFields())
        return emptyName();
    return m_entries[static_cast<std::size_t>(index)].name;
}

SoField* SoFieldData::getField(const SoFieldContainer* object, int index) const {
    if (object == nullptr || index < 0 || index >= getNumFields())
        return nullptr;
    const char* base = reinterpret_cast<const char*>(object);
    // The object must have the layout this table was built for; nothing here checks its class.
    // Constness is dropped, so a const container still yields a writable field.
    return const_cast<SoField*>(
        reinterpret_cast<const SoField*>(base + m_entries[static_cast<std::size_t>(index)].offset));
}

int SoFieldData::getIndex(const SbName& fieldName) const {
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].name == fieldName)
            return static_cast<int>(i);
    return -1;
}

int SoFieldData::getIndex(const SoFieldContainer* object, const SoField* field) const {
    for (int i = 0; i < getNumFields(); ++i)
        if (getField(object, i) == field)
            return i;
    return -1;
}
