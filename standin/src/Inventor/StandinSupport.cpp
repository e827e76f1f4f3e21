/*
 * Helps node classes set up their fields and types, and formats floats as text.
 */
#include "StandinSupport.h"

#include <Inventor/fields/SoField.h>
#include <Inventor/nodes/SoNode.h>

#include <cstdio>
#include <string>

namespace standin {

void setUpFields(SoFieldContainer* self, std::once_flag& once, const SoFieldData*& table,
                 const SoFieldData* const* parentSlot, std::initializer_list<FieldEntry> fields) {
    for (const FieldEntry& e : fields)
        e.field->setContainer(self);
    // Runs for the first instance only. The parent's table is read here, so it must have been
    // built by then.
    std::call_once(once, [&] {
        SoFieldData* data = new SoFieldData(parentSlot != nullptr ? *parentSlot : nullptr);
        for (const FieldEntry& e : fields)
            data->addField(self, e.name, e.field);
        table = data;
    });
}

SoType registerNodeType(SoType parent, const char* name, SoType::instantiationMethod factory) {
    const SoType type = SoType::createType(
        parent, SbName(name), factory, static_cast<uint16_t>(SoNode::getNextActionMethodIndex()));
    // Advanced after the index was used, so the next class gets another one.
    SoNode::incNextActionMethodIndex();
    return type;
}

void appendFloat(std::string& out, float value) {
    char buf[32];
    // Nine significant digits tell any two floats apart.
    std::snprintf(buf, sizeof(buf), "%.9g", static_cast<double>(value));
    out += buf;
}

} // namespace standin
