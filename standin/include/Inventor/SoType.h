#pragma once

#include <Inventor/SbName.h>

class SoType;

// A registered class: a name, a parent, an optional factory and 16 bits of user data.
// The registry is shared by all threads and safe to use from any of them. A default
// SoType is the bad type.
class INVENTOR_API SoType {
public:
    typedef void* (*instantiationMethod)(SoType*);

    SoType() : m_key(0) {}

    // Registers a type. A name that is already registered is not registered again: the
    // existing type is returned unchanged. A bad parent makes a type without a parent.
    static SoType createType(SoType parent, SbName name, instantiationMethod createMethod = nullptr,
                             uint16_t data = 0);
    static SoType fromName(SbName name);
    static SoType badType() { return SoType(); }
    static int getNumTypes();

    bool isBad() const { return m_key == 0; }
    SbName getName() const;
    SoType getParent() const;
    // True for the type itself and every type below it; never for the bad type.
    bool isDerivedFrom(SoType t) const;
    bool canCreateInstance() const;
    // Calls the factory with a pointer to (a copy of) this type; null without a factory.
    void* createInstance() const;
    uint16_t getData() const;
    uint32_t getKey() const { return m_key; }

    bool operator==(const SoType& t) const { return m_key == t.m_key; }
    bool operator!=(const SoType& t) const { return m_key != t.m_key; }
    bool operator<(const SoType& t) const { return m_key < t.m_key; }

private:
    explicit SoType(uint32_t key) : m_key(key) {}
    uint32_t m_key;
};
