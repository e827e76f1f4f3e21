#include "OivVolumeNodes/nodes/OivNodeClass.h"

#include <Inventor/SoDB.h>
#include <Inventor/fields/SoFieldData.h>
#include <Inventor/nodes/SoNode.h>
#include <Inventor/threads/SbThreadRWMutex.h>

#include <new>

namespace {

// Holds a class mutex's write lock for a scope. A class that was never registered has no
// mutex; its statics are then used unguarded, as a single-threaded host would.
class ClassWriteLock {
public:
    explicit ClassWriteLock(SbThreadRWMutex* mutex) : m_mutex(mutex) {
        if (m_mutex)
            m_mutex->writelock();
    }
    ~ClassWriteLock() {
        if (m_mutex)
            m_mutex->writeunlock();
    }
    ClassWriteLock(const ClassWriteLock&) = delete;
    ClassWriteLock& operator=(const ClassWriteLock&) = delete;

private:
    SbThreadRWMutex* m_mutex;
};

} // namespace

void OivNodeClass::registerType(SbThreadRWMutex*& classMutex, SoType& classTypeId,
                                const char* parentName, const char* className,
                                SoType::instantiationMethod factory,
                                const SoFieldData**& parentFieldData, FieldDataSlotFn parentSlot) {
    SoDB::writelock();
    if (!classMutex)
        classMutex = new (std::nothrow) SbThreadRWMutex;
    SoDB::writeunlock();

    ClassWriteLock lock(classMutex);
    classTypeId =
        SoType::createType(SoType::fromName(SbName(parentName)), SbName(className), factory,
                           static_cast<uint16_t>(SoNode::getNextActionMethodIndex()));
    SoNode::incNextActionMethodIndex();
    parentFieldData = parentSlot();
}

void OivNodeClass::makeFieldData(SbThreadRWMutex* classMutex, const SoFieldData*& fieldData,
                                 const SoFieldData** parentFieldData, int& firstInstance) {
    ClassWriteLock lock(classMutex);
    if (!fieldData)
        fieldData = new (std::nothrow) SoFieldData(parentFieldData ? *parentFieldData : nullptr);
    else
        firstInstance = 0;
}

const SoFieldData* OivNodeClass::readFieldData(SbThreadRWMutex* classMutex,
                                               const SoFieldData* const& fieldData) {
    ClassWriteLock lock(classMutex);
    return fieldData;
}

void OivNodeClass::syncWithClass(SbThreadRWMutex* classMutex) {
    ClassWriteLock lock(classMutex);
}
