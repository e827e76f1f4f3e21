#pragma once

#include <Inventor/SoType.h>

class SbThreadRWMutex;
class SoFieldData;

// The registration and field-table bookkeeping that the library's node classes share. Each
// class keeps its own statics and hands them in; nothing is kept here. Internal to the
// library: not exported.
class OivNodeClass {
public:
    typedef const SoFieldData** (*FieldDataSlotFn)();

    // Registers className under the type registered as parentName: the class mutex is made
    // under the database lock, the type is created under the class mutex.
    static void registerType(SbThreadRWMutex*& classMutex, SoType& classTypeId,
                             const char* parentName, const char* className,
                             SoType::instantiationMethod factory,
                             const SoFieldData**& parentFieldData, FieldDataSlotFn parentSlot);

    // The constructor's part: the first node makes the class's field table as a copy of the
    // parent's. Hosts build nodes on several threads, so this runs under the class mutex.
    static void makeFieldData(SbThreadRWMutex* classMutex, const SoFieldData*& fieldData,
                              const SoFieldData** parentFieldData, int& firstInstance);

    // Reads the field table under the class mutex's write lock.
    static const SoFieldData* readFieldData(SbThreadRWMutex* classMutex,
                                            const SoFieldData* const& fieldData);

    // Takes and releases the class mutex's write lock: callers get the slot's address after
    // any registration or table creation in flight has finished.
    static void syncWithClass(SbThreadRWMutex* classMutex);
};
