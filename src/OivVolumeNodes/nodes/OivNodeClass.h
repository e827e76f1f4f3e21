#pragma once

#include <Inventor/SoType.h>

#include <new>

class SbThreadRWMutex;
class SbVec3f;
class SoFieldData;
class SoState;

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

    // View-angle shading: blends the current emissive colour towards the first diffuse
    // colour by |w . n|, w being the viewing direction in the node's own coordinates. The
    // caller pushes the state before and pops it after rendering, which restores the colour.
    static void shadeEmissive(SoState* state, const SbVec3f& normal);
};

// The class statics and the type and field-table accessors, the same in every node class
// of the library; each class gets its own copy of the statics.
#define OIVVN_NODE_CLASS_SOURCE(Class)                                                             \
    SoType Class::classTypeId;                                                                     \
    const SoFieldData* Class::fieldData = nullptr;                                                 \
    const SoFieldData** Class::parentFieldData = nullptr;                                          \
    SbThreadRWMutex* Class::classMutex = nullptr;                                                  \
    int Class::firstInstance = 1;                                                                  \
    int Class::MT_Id = 0;                                                                          \
                                                                                                   \
    void* Class::createInstance(SoType* type) {                                                    \
        Class* node = new (std::nothrow) Class(false);                                             \
        if (node && type)                                                                          \
            node->setDynamicType(type);                                                            \
        return node;                                                                               \
    }                                                                                              \
                                                                                                   \
    SoType Class::getClassTypeId() {                                                               \
        return classTypeId;                                                                        \
    }                                                                                              \
                                                                                                   \
    SoType Class::getTypeId() const {                                                              \
        const SoType* dynamicType = getDynamicType();                                              \
        return dynamicType ? *dynamicType : classTypeId;                                           \
    }                                                                                              \
                                                                                                   \
    const SoFieldData** Class::getFieldDataPtr() {                                                 \
        OivNodeClass::syncWithClass(classMutex);                                                   \
        return &fieldData;                                                                         \
    }                                                                                              \
                                                                                                   \
    const SoFieldData* Class::getFieldData() const {                                               \
        return OivNodeClass::readFieldData(classMutex, fieldData);                                 \
    }
