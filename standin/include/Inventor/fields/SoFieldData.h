#pragma once

#include <Inventor/SbName.h>

#include <vector>

class SoField;
class SoFieldContainer;

// A class's table of fields: each entry is a name and the field's offset inside an object
// of the class. Tables are built once per class and only read afterwards.
class INVENTOR_API SoFieldData {
public:
    SoFieldData();
    // A copy of another table's entries; null gives an empty table.
    explicit SoFieldData(const SoFieldData* parent);
    SoFieldData(const SoFieldData& other);
    SoFieldData& operator=(const SoFieldData& other);
    ~SoFieldData();

    // Adds (or, for a name already present, moves) an entry for field, a member of base.
    void addField(SoFieldContainer* base, const char* fieldName, const SoField* field);
    int getNumFields() const { return static_cast<int>(m_entries.size()); }
    // The name of entry i; the empty name outside the table.
    const SbName& getFieldName(int index) const;
    // Entry i of the given object; null outside the table.
    SoField* getField(const SoFieldContainer* object, int index) const;
    // Index of the named entry, or -1.
    int getIndex(const SbName& fieldName) const;
    // Index of the entry of that field inside object, or -1.
    int getIndex(const SoFieldContainer* object, const SoField* field) const;

private:
    struct Entry {
        SbName name;
        std::ptrdiff_t offset;
    };
    std::vector<Entry> m_entries;
};
