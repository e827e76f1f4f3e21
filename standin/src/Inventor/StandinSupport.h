#pragma once

// Helpers shared by the stand-in's own sources; not part of its public headers.

#include <Inventor/SoType.h>
#include <Inventor/fields/SoFieldContainer.h>
#include <Inventor/fields/SoFieldData.h>

#include <initializer_list>
#include <mutex>
#include <new>

class SoField;

namespace standin {

struct FieldEntry {
    const char* name;
    SoField* field;
};

// Makes self the container of its fields and, once per class, builds the class's table as
// a copy of the parent's with these fields added.
void setUpFields(SoFieldContainer* self, std::once_flag& once, const SoFieldData*& table,
                 const SoFieldData* const* parentSlot, std::initializer_list<FieldEntry> fields);

// Registers a node class with the next action-method index.
SoType registerNodeType(SoType parent, const char* name, SoType::instantiationMethod factory);

template <class T> void* createNode(SoType*) {
    return new (std::nothrow) T;
}

// Writes a float so that reading it back gives the same float.
void appendFloat(std::string& out, float value);

} // namespace standin
