/*
 * Base for objects that own fields: it finds them by name through a SoFieldData table, copies
 * values between containers and counts changes. A virtual-style lookup through getFieldData()
 * supplies the table, and the base table has no fields of its own.
 */
#include <Inventor/fields/SoField.h>
#include <Inventor/fields/SoFieldContainer.h>
#include <Inventor/fields/SoFieldData.h>

#include <mutex>

SoType SoFieldContainer::s_classTypeId;
const SoFieldData* SoFieldContainer::s_fieldData = nullptr;

namespace {
std::once_flag g_tableOnce;
}

void SoFieldContainer::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = SoType::createType(SoBase::getClassTypeId(), SbName("FieldContainer"));
}

SoType SoFieldContainer::getClassTypeId() {
    return s_classTypeId;
}

SoFieldContainer::SoFieldContainer() : isBuiltIn(true), m_changeCount(0) {
    // Creates the shared table once, even when several threads construct containers. Until the
    // first construction the pointer is null, hence the null checks in the callers.
    std::call_once(g_tableOnce, [] { s_fieldData = new SoFieldData(); });
}

SoFieldContainer::~SoFieldContainer() = default;

const SoFieldData** SoFieldContainer::getFieldDataPtr() {
    return &s_fieldData;
}

const SoFieldData* SoFieldContainer::getFieldData() const {
    return s_fieldData;
}

SoField* SoFieldContainer::getField(const SbName& fieldName) const {
    const SoFieldData* data = getFieldData();
    if (data == nullptr)
        return nullptr;
    // An unknown name gives index -1, which the table turns into a null field.
    return data->getField(this, data->getIndex(fieldName));
}

void SoFieldContainer::copyFieldValues(const SoFieldContainer* from) {
    if (from == nullptr || from == this)
        return;
    const SoFieldData* src = from->getFieldData();
    if (src == nullptr)
        return;
    for (int i = 0; i < src->getNumFields(); ++i) {
        // Fields are paired by name, so the two containers may be of different classes. Names
        // found on one side only are skipped, and copyFrom() refuses fields of differing types.
        SoField* mine = getField(src->getFieldName(i));
        const SoField* theirs = src->getField(from, i);
        if (mine != nullptr && theirs != nullptr)
            mine->copyFrom(*theirs);
    }
}

void SoFieldContainer::notifyChanged(SoField*) {
    // Relaxed order is enough for the count itself, but it does not publish the changed field
    // value to other threads.
    m_changeCount.fetch_add(1, std::memory_order_relaxed);
}
