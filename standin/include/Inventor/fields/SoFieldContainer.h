#pragma once

#include <Inventor/misc/SoBase.h>

#include <atomic>
#include <string>

class SoField;
class SoFieldData;

// An object with fields. Each concrete class keeps its own field table; a change of any
// field counts up the container's change counter.
class INVENTOR_API SoFieldContainer : public SoBase {
public:
    static void initClass();
    static SoType getClassTypeId();

    virtual const SoFieldData* getFieldData() const;
    SoField* getField(const SbName& fieldName) const;
    // Copies the values of the fields that both containers' tables name alike.
    void copyFieldValues(const SoFieldContainer* from);

    // Called by a field of this container when its value was set.
    virtual void notifyChanged(SoField* field);
    // Counts every notification; tests and caches compare it.
    uint32_t getChangeCount() const { return m_changeCount.load(std::memory_order_relaxed); }
    void touch() { notifyChanged(nullptr); }

protected:
    SoFieldContainer();
    ~SoFieldContainer() override;
    static const SoFieldData** getFieldDataPtr();

    // True for the toolkit's own classes; extension classes set it to false.
    bool isBuiltIn;

private:
    static SoType s_classTypeId;
    static const SoFieldData* s_fieldData;
    std::atomic<uint32_t> m_changeCount;
};
